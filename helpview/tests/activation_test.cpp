/*
 * Checks how a request to show the help travels from a sender to a running viewer over a local
 * socket, from the parsing of the raw bytes to the signal the server emits. The socket tests run
 * server and client in the same thread, so a request arrives only while waitFor processes events.
 * Each of them works in its own runtime folder and gathers what the server reports in one list.
 * They also cover folders that are refused, a socket file left behind, a second viewer and a crowd
 * of idle connections.
 */
#include "common/core/helpactivation.h"
#include "platform/folders.h"
#include "platform/peeruser.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using common::ParseActivationRequest;
using common::THelpActivationServer;

namespace {

const QByteArray kToken(common::kActivationToken);

// Runs the event loop until the condition holds, in slices of at most 20 ms, and returns false
// once the time is up. The condition is tested before the deadline, so one that already holds
// succeeds without processing events.
bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The rows with a zero byte give their length explicitly, because a QByteArray made from a plain
// literal would end at that byte. For instance "\0topic=k1" is 1 + 6 + 2 = 9 bytes. A changed row
// needs its length counted again.
TEST(ActivationRule, TheTokenMustMatchExactlyUpToTheFirstZeroByte)
{
    const struct {
        QByteArray bytes;
        bool matches;
        QString topic;
    } cases[] = {
        {kToken, true, {}},
        {kToken.toLower(), false, {}},
        {'{' + kToken + '}', false, {}},
        {kToken + QByteArray("\0anything", 9), true, {}},
        {kToken + QByteArray("\0topic=k1", 9), true, QStringLiteral("k1")},
        {kToken + QByteArray("\0topic=", 7), true, {}},
        {kToken + QByteArray("\0topic=a\0b", 10), true, QStringLiteral("a")},
        {kToken + 'x', false, {}},
        {kToken.left(35), false, {}},
        {QByteArray(), false, {}},
        {QByteArray(1, '\0') + kToken, false, {}},
        {kToken + QByteArray(300, ' '), false, {}},
    };
    for (const auto &c : cases) {
        const auto request = ParseActivationRequest(c.bytes);
        EXPECT_EQ(request.has_value(), c.matches) << c.bytes.toStdString();
        if (request) {
            EXPECT_EQ(request->topic, c.topic) << c.bytes.toStdString();
        }
    }
    // The rows above build on these two facts: with 36 characters left(35) is exactly one short,
    // and toLower() is a real change only from an upper case token.
    EXPECT_EQ(kToken.size(), 36);
    EXPECT_EQ(kToken, kToken.toUpper());
}

TEST(PeerUser, TheOtherEndOfALocalSocketIsKnownByItsUser)
{
    int ends[2];
    // Both ends belong to this process, so the user at the other end has to be the current one.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_EQ(platform::peerUserId(ends[0]), platform::currentUserId());
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(platform::peerUserId(-1), std::nullopt);
    // The number is tested after its close, so nothing in between may open a descriptor, which
    // could be given the same number.
    EXPECT_EQ(platform::peerUserId(ends[0]), std::nullopt); // closed
}

// GoogleTest builds a new fixture for each test, so folder and list start out empty. The servers
// are locals of the test bodies and are gone before the list their signal handler writes to.
class ActivationSocket : public ::testing::Test {
protected:
    // Socket paths are limited to 107 bytes, so the folder is a short one.
    QTemporaryDir runtime {QStringLiteral("/tmp/ortivo-activation-XXXXXX")};
    QList<common::TActivationRequest> received;

    // Has to happen before a test asks for the activation folder or starts a server. The variable
    // stays set afterwards, until the next SetUp replaces it.
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit()); }

    // Connects before starting, so that no early request goes unrecorded. A failed ASSERT leaves
    // only this helper, not the calling test. Success means that start() accepted the situation,
    // not that the server is listening already, as the test with two viewers shows.
    void listenOn(THelpActivationServer &server)
    {
        QObject::connect(&server, &THelpActivationServer::activationRequested,
                         [this](const common::TActivationRequest &r) { received.append(r); });
        ASSERT_TRUE(server.start());
    }

    // Writes bytes as they are, to send messages the regular sending functions would not produce.
    // It returns once they are written; what the server makes of them shows only when events are
    // processed.
    static void sendRaw(const QByteArray &bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(common::ActivationSocketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
};

TEST_F(ActivationSocket, RequestsReachTheViewerThroughAPrivateFolder)
{
    // Without a server the sender has to report that there is no viewer, which is a result of its
    // own and not a general failure.
    EXPECT_EQ(common::SendActivation(), common::TActivationResult::NoViewer);
    THelpActivationServer server;
    listenOn(server);
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(QFileInfo(common::ActivationFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther
                                                                      | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(common::SendHelpActivation(QStringLiteral("adr")));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first().topic, QStringLiteral("adr"));
}

TEST_F(ActivationSocket, UnknownAndOversizedMessagesAreDropped)
{
    THelpActivationServer server;
    listenOn(server);
    sendRaw(kToken.toLower());
    sendRaw('{' + kToken + '}');
    // By the token rule alone this message would match, since the token ends at a zero byte. Only
    // its length, 36 bytes over the limit, can get it dropped.
    sendRaw(kToken + QByteArray(common::kActivationMessageLimit, '\0'));
    sendRaw(kToken + QByteArray("\0topic=ok", 9));
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    // The valid message was sent last, but a wrongly accepted one could still be reported after
    // it. This extra time lets it show up before the count is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().topic, QStringLiteral("ok"));
}

TEST_F(ActivationSocket, NothingIsSentIntoAFolderOthersCanEnter)
{
    THelpActivationServer server;
    listenOn(server);
    // Mode 0701: one bit for others is enough to be refused. Setting 0700 again with the same
    // server running shows that the refusal came from the permissions alone.
    QFile::setPermissions(common::ActivationFolder(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
    EXPECT_FALSE(common::SendHelpActivation());
    QFile::setPermissions(common::ActivationFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(common::SendHelpActivation());
}

TEST_F(ActivationSocket, AStaleSocketIsCleanedUp)
{
    // The folder is made by hand with owner rights only, because no server has run yet and bind()
    // needs it to exist.
    ASSERT_TRUE(QDir().mkpath(common::ActivationFolder()));
    QFile::setPermissions(common::ActivationFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A socket file whose viewer is gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = common::ActivationSocketPath().toLocal8Bit();
    // The terminating zero is not copied; it comes from the zeroed address, which is why the path
    // has to be shorter than sun_path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Binding creates the socket file, and closing the descriptor does not remove it. This is the
    // state a viewer leaves when it ends without cleaning up.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(common::ActivationSocketPath()));
    // Nobody listens: no viewer, without trying again.
    EXPECT_EQ(common::SendActivation(), common::TActivationResult::NoViewer);

    THelpActivationServer server;
    listenOn(server);
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(common::SendHelpActivation());
    EXPECT_TRUE(waitFor([&] { return received.size() == 1; }));
}

TEST_F(ActivationSocket, TheFirstViewerKeepsTheSocketAndAnotherTakesItOver)
{
    auto first = std::make_unique<THelpActivationServer>();
    listenOn(*first);
    THelpActivationServer second;
    listenOn(second);
    EXPECT_TRUE(first->isListening());
    EXPECT_FALSE(second.isListening());
    first.reset();
    // Three intervals leave room for a try that just missed the release of the socket. Both
    // servers report into the same list, so the count of one below also shows that the request was
    // not reported twice.
    EXPECT_TRUE(waitFor([&] { return second.isListening(); }, 3 * THelpActivationServer::kTakeOverIntervalMs));
    EXPECT_TRUE(common::SendHelpActivation());
    EXPECT_TRUE(waitFor([&] { return received.size() == 1; }));
}

TEST_F(ActivationSocket, ARequestDuringABurstOfIdleConnectionsIsDelayedNotLost)
{
    THelpActivationServer server;
    listenOn(server);
    std::vector<std::unique_ptr<QLocalSocket>> burst;
    for (int i = 0; i < 200; ++i) {
        burst.push_back(std::make_unique<QLocalSocket>());
        burst.back()->connectToServer(common::ActivationSocketPath());
        ASSERT_TRUE(burst.back()->waitForConnected(1000)) << i;
        // Ten of the 36 token bytes leave the message unfinished, so the server can neither accept
        // it nor tell that it is complete. The flush sends them without waiting for the event
        // loop.
        burst.back()->write(kToken.left(10));
        burst.back()->flush();
    }
    EXPECT_TRUE(common::SendHelpActivation(QStringLiteral("mitten")));
    // The idle connections are served a limited number at a time, each until
    // its deadline; the request waits its turn behind them.
    const int rounds = int(burst.size()) / THelpActivationServer::kMaxPendingConnections + 1;
    // The division rounds down, hence the added one: a limit of 16 would give 200 / 16 + 1 = 13
    // rounds. One more round and two seconds are slack for a slow machine.
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; },
                        (rounds + 1) * THelpActivationServer::kConnectionDeadlineMs + 2000));
    EXPECT_EQ(received.first().topic, QStringLiteral("mitten"));
    // A client socket learns of the closing only when it is looked after. The comma expression
    // gives it that chance without blocking and yields false, so its new state counts on the next
    // pass.
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(burst.begin(), burst.end(), [](const auto &socket) {
            return socket->state() == QLocalSocket::UnconnectedState || (socket->waitForDisconnected(0), false);
        });
    }, THelpActivationServer::kConnectionDeadlineMs + 2000));
    // After the burst a plain request has to get through again, so the idle connections have not
    // used up the server for good.
    EXPECT_TRUE(common::SendHelpActivation());
    EXPECT_TRUE(waitFor([&] { return received.size() == 2; }));
}

TEST_F(ActivationSocket, AViewerWhoseFolderIsRefusedSaysWhy)
{
    // A file where the private folder should be.
    QFile blocker(common::ActivationFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    THelpActivationServer server;
    // Here start() itself fails, unlike for a second viewer, which starts successfully and waits
    // for the socket.
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.problem().contains(common::ActivationFolder())) << server.problem().toStdString();
    EXPECT_FALSE(common::SendHelpActivation(QString(), 300));
}

} // namespace
