#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

// Activation of a running help viewer by the suite's other programs: a
// message on a per-user local socket whose bytes start with the activation
// token. Only processes of the same user can reach the socket.
namespace common {

// The text that brings the viewer to the front (36 characters, a GUID in
// upper case without braces).
extern const char kActivationToken[];

// Characters of a request that the matching looks at.
constexpr int kActivationTextLimit = 260;
// A message longer than this is dropped unread.
constexpr int kActivationMessageLimit = 4096;

struct TActivationRequest {
    QString topic; // a document id to show, empty for none
};

// The matching rule: the text up to the first zero byte (at most 260
// characters) must equal the token exactly. A "topic=<id>" after the zero
// byte asks for one topic. None when the bytes do not match.
std::optional<TActivationRequest> ParseActivationRequest(const QByteArray &bytes);

// The bytes of a request, with the topic part when a topic is given.
QByteArray ActivationMessage(const QString &topic = {});

// The user's private folder for the socket and the socket's full path.
QString ActivationFolder();
QString ActivationSocketPath();

enum class TActivationResult {
    Delivered, // the viewer's socket took the request
    NoViewer,  // no socket, or none that anyone listens on
    Busy,      // a viewer runs but took no request within the time
};

// Sends a request to the running viewer. A viewer that is busy (its queue of
// connections full, the request cut off) is tried again until the time is
// up; a missing or dead socket ends at once.
TActivationResult SendActivation(const QString &topic = {}, int timeoutMs = 5000);
// The same, true when the request was delivered.
bool SendHelpActivation(const QString &topic = {}, int timeoutMs = 5000);

// The viewer's side: takes the socket (or waits for it while another viewer
// holds it), reads requests and reports the matching ones.
class THelpActivationServer : public QObject {
    Q_OBJECT

public:
    // Connections served at once (each one until it ends or its deadline);
    // as many more wait in a queue, further ones in the system's queue of
    // the socket, until one is done.
    static constexpr int kMaxPendingConnections = 128;
    // Connections the system holds for the viewer before it refuses more.
    static constexpr int kListenBacklog = 1024;
    // A connection that has not finished its message by then is closed.
    static constexpr int kConnectionDeadlineMs = 2000;
    // How often a viewer without the socket looks whether it came free.
    static constexpr int kTakeOverIntervalMs = 2000;

    explicit THelpActivationServer(QObject *parent = nullptr);
    ~THelpActivationServer() override;

    // Takes the socket when no other viewer holds it; else tries again at
    // intervals. False when the socket's folder cannot be made private or
    // the socket cannot be opened; problem() then says why.
    bool start();
    bool isListening() const;
    QString problem() const { return problem_; }

signals:
    void activationRequested(const common::TActivationRequest &request);

private:
    bool tryListen();
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void finish(QLocalSocket *socket);

    QLocalServer *server_;
    QTimer *takeOver_;
    int open_ = 0;
    QString problem_;
};

} // namespace common
