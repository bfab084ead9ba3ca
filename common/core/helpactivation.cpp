#include "common/core/helpactivation.h"

#include "common/core/win1252.h"
#include "platform/folders.h"
#include "platform/peeruser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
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

} // namespace

std::optional<TActivationRequest> ParseActivationRequest(const QByteArray &bytes)
{
    const QByteArray text = zeroEnded(bytes, 0, kActivationTextLimit);
    if (text != QByteArray(kActivationToken))
        return std::nullopt;
    TActivationRequest request;
    if (text.size() < bytes.size()) {
        const QByteArray extra = zeroEnded(bytes, text.size() + 1, kActivationTextLimit);
        if (extra.startsWith(kTopicKey))
            request.topic = fromWin1252(extra.mid(kTopicKey.size()).toStdString());
    }
    return request;
}

QByteArray ActivationMessage(const QString &topic)
{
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/ortivo");
    return platform::tempPath() + QStringLiteral("/ortivo-") + QString::number(platform::currentUserId());
}

QString ActivationSocketPath()
{
    return ActivationFolder() + QLatin1Char('/') + QLatin1String(kSocketName);
}

bool SendHelpActivation(const QString &topic, int timeoutMs)
{
    // Only a socket in the user's own private folder can belong to the user's viewer.
    const QFileInfo folder(ActivationFolder());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (!folder.isDir() || folder.isSymLink() || folder.ownerId() != platform::currentUserId()
        || (folder.permissions() & others))
        return false;
    QLocalSocket socket;
    socket.connectToServer(ActivationSocketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray message = ActivationMessage(topic);
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

THelpActivationServer::THelpActivationServer(QObject *parent)
    : QObject(parent), server_(new QLocalServer(this)), takeOver_(new QTimer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaxPendingConnections);
    connect(server_, &QLocalServer::newConnection, this, &THelpActivationServer::acceptConnections);
    takeOver_->setInterval(kTakeOverIntervalMs);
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
    if (!platform::ensurePrivateFolder(ActivationFolder()))
        return false;
    if (!tryListen())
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
            probe.abort();
            return false;
        }
        QLocalServer::removeServer(path);
    }
    return server_->listen(path);
}

void THelpActivationServer::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        const std::optional<unsigned> peer = platform::peerUserId(int(socket->socketDescriptor()));
        if (open_ >= kMaxPendingConnections || peer != platform::currentUserId()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void THelpActivationServer::serve(QLocalSocket *socket)
{
    // One request: the bytes until the sender closes, within the deadline
    // and the size limit; anything else is dropped.
    ++open_;
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->setProperty(kDroppedProperty, true);
        socket->abort();
    });
    deadline->start(kConnectionDeadlineMs);
    const auto take = [socket] {
        if (socket->property(kDroppedProperty).toBool())
            return;
        QByteArray buffer = socket->property(kBufferProperty).toByteArray();
        buffer.append(socket->read(kActivationMessageLimit + 1 - buffer.size()));
        if (buffer.size() > kActivationMessageLimit) {
            socket->setProperty(kDroppedProperty, true);
            socket->abort();
            return;
        }
        socket->setProperty(kBufferProperty, buffer);
    };
    connect(socket, &QLocalSocket::readyRead, socket, take);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, take] {
        take();
        finish(socket);
    });
    if (socket->state() == QLocalSocket::UnconnectedState) {
        take();
        finish(socket);
    }
}

void THelpActivationServer::finish(QLocalSocket *socket)
{
    --open_;
    socket->disconnect(this);
    socket->deleteLater();
    if (socket->property(kDroppedProperty).toBool())
        return;
    if (const std::optional<TActivationRequest> request =
            ParseActivationRequest(socket->property(kBufferProperty).toByteArray()))
        emit activationRequested(*request);
}

} // namespace common
