/*
 * Passes a short request from one process to another over a local socket in a folder private to
 * the user. The sender builds the message, connects, writes and closes, and that close marks the
 * end of the message. The receiver checks the peer's user, gathers the bytes of each connection in
 * properties of its socket, and parses them once the connection has ended. Accepting, serving and
 * finishing share one count of open connections, which must go up and down exactly once for each
 * socket.
 */
#include "common/core/helpactivation.h"

#include "common/core/win1252.h"
#include "platform/folders.h"
#include "platform/peeruser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace common {

const char kActivationToken[] = "5E0C2B7A-9D41-4F3C-8A6E-2C71B94D0F18";

namespace {

const QByteArray kTopicKey = QByteArrayLiteral("topic=");
const char *const kSocketName = "helpview.socket";
const char *const kBufferProperty = "ortivoRequest";
const char *const kDroppedProperty = "ortivoDropped";

// Bytes up to the first zero byte, from `from`, at most `limit` of them.
QByteArray zeroEnded(const QByteArray &bytes, qsizetype from, int limit)
{
    const qsizetype zero = bytes.indexOf('\0', from);
    const qsizetype end = zero < 0 ? bytes.size() : zero;
    return bytes.mid(from, std::min<qsizetype>(end - from, limit));
}

// Checks who connected as the connection comes in, while its descriptor is
// open: a request that waits in the queue may have been closed by its sender
// before it is served. Connections of other users are closed unread.
class TPeerCheckedServer : public QLocalServer {
public:
    using QLocalServer::QLocalServer;

protected:
    void incomingConnection(quintptr descriptor) override
    {
        if (platform::peerUserId(int(descriptor)) == platform::currentUserId()) {
            QLocalServer::incomingConnection(descriptor);
            return;
        }
        // The base class never sees this descriptor, so a temporary socket takes it over and
        // closes it; otherwise it would stay open.
        QLocalSocket rejected;
        rejected.setSocketDescriptor(descriptor);
        rejected.abort();
    }
};

} // namespace

std::optional<TActivationRequest> ParseActivationRequest(const QByteArray &bytes)
{
    const QByteArray text = zeroEnded(bytes, 0, kActivationTextLimit);
    if (text != QByteArray(kActivationToken))
        return std::nullopt;
    TActivationRequest request;
    if (text.size() < bytes.size()) {
        // Text equal to the token ended at a zero byte or at the end of the bytes, so when more
        // bytes follow, the one at text.size() is that zero. With the 36-character token the
        // second text starts at 37, and "topic=A12" gives the topic "A12". The limit covers the
        // key too, which leaves at most 254 bytes of topic.
        const QByteArray extra = zeroEnded(bytes, text.size() + 1, kActivationTextLimit);
        if (extra.startsWith(kTopicKey))
            request.topic = fromWin1252(extra.mid(kTopicKey.size()).toStdString());
    }
    return request;
}

QByteArray ActivationMessage(const QString &topic)
{
    // Built from a C string, the array holds no terminating zero as data, so the separator has to
    // be appended explicitly.
    QByteArray message(kActivationToken);
    if (!topic.isEmpty()) {
        message.append('\0');
        message.append(kTopicKey);
        message.append(QByteArray::fromStdString(toWin1252(topic)));
    }
    return message;
}

QString ActivationFolder()
{
    // Sender and viewer each work out this folder, so both must see the same environment to meet.
    // The fallback carries the user id because the temporary folder may be shared between users.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/ortivo");
    return platform::tempPath() + QStringLiteral("/ortivo-") + QString::number(platform::currentUserId());
}

QString ActivationSocketPath()
{
    return ActivationFolder() + QLatin1Char('/') + QLatin1String(kSocketName);
}

namespace {

TActivationResult sendOnce(const QByteArray &message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ActivationSocketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        // No socket, or one nobody listens on: no viewer runs. Anything else
        // (all of the viewer's places taken) is worth another try.
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? TActivationResult::NoViewer
                   : TActivationResult::Busy;
    }
    socket.write(message);
    // One wait may write only part of the message, hence the loop. A Busy result makes the caller
    // send the whole message again on a new socket.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return TActivationResult::Busy;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return TActivationResult::Delivered;
}

// A missing folder fails isDir(). Since isDir() follows symbolic links, the link itself is ruled
// out separately. Mode 0700 passes, 0750 does not.
bool isPrivateFolder(const QString &path)
{
    const QFileInfo folder(path);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return folder.isDir() && !folder.isSymLink() && folder.ownerId() == platform::currentUserId()
           && !(folder.permissions() & others);
}

} // namespace

TActivationResult SendActivation(const QString &topic, int timeoutMs)
{
    // Only a socket in the user's own private folder can belong to the user's viewer.
    if (!isPrivateFolder(ActivationFolder()))
        return TActivationResult::NoViewer;
    const QByteArray message = ActivationMessage(topic);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // At least 1 ms is passed on, so one attempt is made even with a timeout of 0.
        const TActivationResult result =
            sendOnce(message, int(std::max<qint64>(1, deadline.remainingTime())));
        if (result != TActivationResult::Busy || deadline.hasExpired())
            return result;
        QThread::msleep(50);
    }
}

bool SendHelpActivation(const QString &topic, int timeoutMs)
{
    return SendActivation(topic, timeoutMs) == TActivationResult::Delivered;
}

THelpActivationServer::THelpActivationServer(QObject *parent)
    : QObject(parent), server_(new TPeerCheckedServer(this)), takeOver_(new QTimer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaxPendingConnections);
    server_->setListenBacklogSize(kListenBacklog);
    connect(server_, &QLocalServer::newConnection, this, &THelpActivationServer::acceptConnections);
    takeOver_->setInterval(kTakeOverIntervalMs);
    // Each tick repeats the whole probe and listen, and the timer runs on until this object owns
    // the socket.
    connect(takeOver_, &QTimer::timeout, this, [this] {
        if (tryListen())
            takeOver_->stop();
    });
}

THelpActivationServer::~THelpActivationServer()
{
    server_->close();
}

bool THelpActivationServer::isListening() const
{
    return server_->isListening();
}

bool THelpActivationServer::start()
{
    // tryListen() fails in two ways that only problem_ tells apart: left empty, another viewer
    // holds the socket and waiting makes sense; filled, the socket could not be opened. It must
    // therefore be cleared first. True can also mean waiting, which isListening() reveals.
    problem_.clear();
    if (!platform::ensurePrivateFolder(ActivationFolder())) {
        problem_ = QStringLiteral("Der Ordner %1 kann nicht als privater Ordner dieses Benutzers benutzt werden")
                       .arg(ActivationFolder());
        return false;
    }
    if (tryListen())
        return true;
    if (!problem_.isEmpty())
        return false;
    takeOver_->start();
    return true;
}

bool THelpActivationServer::tryListen()
{
    const QString path = ActivationSocketPath();
    if (QFile::exists(path)) {
        // A socket that answers belongs to a running viewer; one that does
        // not is left over from a viewer that ended without cleaning up.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200)) {
            // The probe sends nothing, so the other viewer gets an empty message, which does not
            // match the token and raises no signal.
            probe.abort();
            return false;
        }
        // On Unix listen() fails while a left-over socket file exists, so the file has to go
        // first.
        QLocalServer::removeServer(path);
    }
    if (server_->listen(path))
        return true;
    problem_ = QStringLiteral("Der Anschluss %1 kann nicht geöffnet werden").arg(path);
    return false;
}

void THelpActivationServer::acceptConnections()
{
    // Connections beyond the limit stay queued until one being served is done.
    while (open_ < kMaxPendingConnections) {
        // Null means that the queue is empty; the next newConnection signal starts this loop
        // again.
        QLocalSocket *socket = server_->nextPendingConnection();
        if (!socket)
            return;
        serve(socket);
    }
}

void THelpActivationServer::serve(QLocalSocket *socket)
{
    // One request: the bytes until the sender closes, within the deadline
    // and the size limit; anything else is dropped.
    ++open_;
    // The timer is a child of the socket and goes with it, so it cannot fire for a deleted
    // connection.
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        // The flag must be set before abort(), which can emit disconnected at once; the handler
        // then runs finish(), which has to see the flag to discard the request.
        socket->setProperty(kDroppedProperty, true);
        socket->abort();
    });
    deadline->start(kConnectionDeadlineMs);
    const auto take = [socket] {
        if (socket->property(kDroppedProperty).toBool())
            return;
        QByteArray buffer = socket->property(kBufferProperty).toByteArray();
        // Reads at most one byte beyond the limit, enough to notice an oversized message without
        // storing it. With 4000 bytes buffered up to 97 more are read, and a total of 4097 is
        // dropped.
        buffer.append(socket->read(kActivationMessageLimit + 1 - buffer.size()));
        if (buffer.size() > kActivationMessageLimit) {
            socket->setProperty(kDroppedProperty, true);
            socket->abort();
            return;
        }
        socket->setProperty(kBufferProperty, buffer);
    };
    connect(socket, &QLocalSocket::readyRead, socket, take);
    // Bytes may arrive together with the close, so the rest is read before the request is judged.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, take] {
        take();
        finish(socket);
    });
    // If the socket had already closed before the handlers were connected, no disconnected signal
    // will follow, and the request is finished here by hand.
    if (socket->state() == QLocalSocket::UnconnectedState) {
        take();
        finish(socket);
    }
}

void THelpActivationServer::finish(QLocalSocket *socket)
{
    --open_;
    // Cuts the signals to this object so that a further disconnected cannot lower the count twice.
    // Deletion is deferred because this may run inside one of the socket's own signals, and its
    // properties are still read below.
    socket->disconnect(this);
    socket->deleteLater();
    // A queued connection takes the freed place.
    QMetaObject::invokeMethod(this, &THelpActivationServer::acceptConnections, Qt::QueuedConnection);
    if (socket->property(kDroppedProperty).toBool())
        return;
    if (const std::optional<TActivationRequest> request =
            ParseActivationRequest(socket->property(kBufferProperty).toByteArray()))
        emit activationRequested(*request);
}

} // namespace common
