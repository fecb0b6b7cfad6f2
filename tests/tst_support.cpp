// Self-test of the test fixtures in tests/support: the scripted server delivers chunks as
// separate reads and records what it receives, and the private ngircd lets two users meet in a
// channel, PINGs when told to, serves TLS, and is gone by PID after stop().

#include "support/IrcTestClient.h"
#include "support/NgircdFixture.h"
#include "support/ScriptedServer.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A self-signed ECDSA certificate for irc.velloq.test and 127.0.0.1, valid from December 2026 to
// 2126, used only to check that the fixture's TLS port serves the certificate it was given.
const char kTestKey[] = "-----BEGIN PRIVATE KEY-----\n"
                        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQggzIVB7JruzcDPR4S\n"
                        "zf0m60g5+cV92KF+MP2mos4Jh9mhRANCAAQXQ4jBo5wWB90EwFLKROe/AyA3mibL\n"
                        "PgeZRalDsAKKnMNINQKzXEBTsRve33S1m2ucvDRkoWpuz4vU1jRGbIZZ\n"
                        "-----END PRIVATE KEY-----\n";
const char kTestCert[] = "-----BEGIN CERTIFICATE-----\n"
                         "MIIBrjCCAVOgAwIBAgIURkCthGIw6yOoyK2Y5H7HxJHJw9owCgYIKoZIzj0EAwIw\n"
                         "GjEYMBYGA1UEAwwPaXJjLnZlbGxvcS50ZXN0MCAXDTI2MTIwNjIwMDQzM1oYDzIx\n"
                         "MjYxMTEyMjAwNDMzWjAaMRgwFgYDVQQDDA9pcmMudmVsbG9xLnRlc3QwWTATBgcq\n"
                         "hkjOPQIBBggqhkjOPQMBBwNCAAQXQ4jBo5wWB90EwFLKROe/AyA3mibLPgeZRalD\n"
                         "sAKKnMNINQKzXEBTsRve33S1m2ucvDRkoWpuz4vU1jRGbIZZo3UwczAdBgNVHQ4E\n"
                         "FgQUz7hCZRCAIdsuzn7+74GjB+JF5jswHwYDVR0jBBgwFoAUz7hCZRCAIdsuzn7+\n"
                         "74GjB+JF5jswDwYDVR0TAQH/BAUwAwEB/zAgBgNVHREEGTAXgg9pcmMudmVsbG9x\n"
                         "LnRlc3SHBH8AAAEwCgYIKoZIzj0EAwIDSQAwRgIhAM9WFaj1pftBhy3SWjuidCln\n"
                         "2rAOzM5KGd8UC8J/Fa+xAiEAiGBHCGOStFGFSTpesjbkwzWI7k3/YlnwosBtmAzR\n"
                         "uwk=\n"
                         "-----END CERTIFICATE-----\n";

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool processExists(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

class tst_Support : public QObject {
    Q_OBJECT

private slots:
    void scriptedServerDeliversChunksAsSeparateReads_data();
    void scriptedServerDeliversChunksAsSeparateReads();
    void scriptedServerRecordsCompleteLines();
    void scriptedServerSeesPeerClose();
    void scriptedServerClosesClient_data();
    void scriptedServerClosesClient();
    void ngircdRelaysChannelMessage();
    void ngircdRestartsOnSamePort();
    void ngircdPingsIdleClientAfterPingTimeout();
    void ngircdServesTls();
};

void tst_Support::scriptedServerDeliversChunksAsSeparateReads_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::newRow("line end split between CR and LF") << QList<QByteArray>{"PING :a\r", "\n"};
    QTest::newRow("UTF-8 character split") << QList<QByteArray>{"caf\xc3", "\xa9\r\n"};
    QTest::newRow("three lines, three reads")
        << QList<QByteArray>{":s 001 me :hi\r\n", ":s 002 me :x\r\n", ":s 003 me :y\r\n"};
}

void tst_Support::scriptedServerDeliversChunksAsSeparateReads() {
    QFETCH(QList<QByteArray>, chunks);
    ScriptedServer server;
    QVERIFY(server.listen());
    QTcpSocket client;
    QList<QByteArray> reads;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { reads.append(client.readAll()); });
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(server.waitForClient());

    server.sendChunks(chunks);
    QCOMPARE(reads, chunks);
}

void tst_Support::scriptedServerRecordsCompleteLines() {
    ScriptedServer server;
    QVERIFY(server.listen());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(server.waitForClient());
    QTRY_VERIFY(client.state() == QAbstractSocket::ConnectedState);

    client.write("NICK alice\r\nUSER alice 0 * :Al");
    QVERIFY(server.waitForLines(1));
    QCOMPARE(server.receivedLines(), QList<QByteArray>{"NICK alice"});
    client.write("ice\r\n");
    QVERIFY(server.waitForReceived("Alice\r\n"));
    QCOMPARE(server.receivedLines(), (QList<QByteArray>{"NICK alice", "USER alice 0 * :Alice"}));
    QCOMPARE(server.received(), QByteArray("NICK alice\r\nUSER alice 0 * :Alice\r\n"));
}

void tst_Support::scriptedServerSeesPeerClose() {
    ScriptedServer server;
    QVERIFY(server.listen());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(server.waitForClient());
    QTRY_VERIFY(server.clientConnected());

    client.write("QUIT\r\n");
    client.disconnectFromHost();
    QVERIFY(server.waitForDisconnect());
    QCOMPARE(server.received(), QByteArray("QUIT\r\n"));

    // A second connection is a new client with a fresh record.
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(server.waitForClient());
    QCOMPARE(server.connectionCount(), 2);
    QVERIFY(server.received().isEmpty());
}

void tst_Support::scriptedServerClosesClient_data() {
    QTest::addColumn<bool>("abort");
    QTest::newRow("orderly close") << false;
    QTest::newRow("abort") << true;
}

void tst_Support::scriptedServerClosesClient() {
    QFETCH(bool, abort);
    ScriptedServer server;
    QVERIFY(server.listen());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(server.waitForClient());
    QTRY_VERIFY(client.state() == QAbstractSocket::ConnectedState);
    QSignalSpy disconnected(&client, &QTcpSocket::disconnected);

    if (abort) {
        server.abortClient();
    } else {
        server.send("ERROR :Closing link\r\n");
        server.closeClient();
    }
    QVERIFY(!server.clientConnected());
    QTRY_COMPARE(disconnected.count(), 1);
    if (!abort)
        QCOMPARE(client.readAll(), QByteArray("ERROR :Closing link\r\n"));
}

void tst_Support::ngircdRelaysChannelMessage() {
    NgircdFixture ircd;
    QString error;
    QVERIFY2(ircd.start(&error), qPrintable(error));
    QVERIFY(ircd.port() != 0 && ircd.port() != 6667);
    QCOMPARE(ircd.serverName(), QStringLiteral("irc.velloq.test"));

    IrcTestClient alice;
    IrcTestClient bob;
    QVERIFY2(alice.connectTo(ircd.port(), QStringLiteral("alice")),
             qPrintable(alice.errorString()));
    QVERIFY2(bob.connectTo(ircd.port(), QStringLiteral("bob")), qPrintable(bob.errorString()));
    QVERIFY2(alice.join(QStringLiteral("#t")), qPrintable(alice.errorString()));
    QVERIFY2(bob.join(QStringLiteral("#t")), qPrintable(bob.errorString()));
    QVERIFY(alice.waitForLine(QRegularExpression(QStringLiteral("^:bob!~bob@\\S+ JOIN :?#t$"))));

    bob.sendLine("PRIVMSG #t :hello from bob");
    QByteArray line;
    QVERIFY(alice.waitForLine(QRegularExpression(QStringLiteral(" PRIVMSG #t ")), 5000, &line));
    QCOMPARE(line, QByteArray(":bob!~bob@127.0.0.1 PRIVMSG #t :hello from bob"));

    // Running as root, ngircd switches to another user: it must still have written its PID file.
    QVERIFY2(!ircd.log().contains("Error"), ircd.log().constData());

    bob.quit();
    QVERIFY(alice.waitForLine(QRegularExpression(QStringLiteral("^:bob!\\S+ QUIT "))));

    const qint64 pid = ircd.pid();
    QVERIFY(pid > 0);
    QVERIFY(processExists(pid));
    ircd.stop();
    QVERIFY(!ircd.isRunning());
    QVERIFY(!processExists(pid));
    QTRY_VERIFY(!alice.isConnected());
}

void tst_Support::ngircdRestartsOnSamePort() {
    NgircdFixture ircd;
    QString error;
    QVERIFY2(ircd.start(&error), qPrintable(error));
    const quint16 port = ircd.port();
    IrcTestClient user;
    QVERIFY2(user.connectTo(port, QStringLiteral("user")), qPrintable(user.errorString()));

    // A restarted server listens where the old one did, so a client can reconnect.
    ircd.stop();
    QTRY_VERIFY(!user.isConnected());
    QVERIFY2(ircd.start(&error), qPrintable(error));
    QCOMPARE(ircd.port(), port);
    QVERIFY2(user.connectTo(port, QStringLiteral("user")), qPrintable(user.errorString()));
}

void tst_Support::ngircdPingsIdleClientAfterPingTimeout() {
    NgircdFixture ircd;
    ircd.setPingTimeout(5);
    QString error;
    QVERIFY2(ircd.start(&error), qPrintable(error));
    IrcTestClient idle;
    QVERIFY2(idle.connectTo(ircd.port(), QStringLiteral("idle")), qPrintable(idle.errorString()));

    // The server PINGs after 5 idle seconds and drops the client 5 seconds later unless it
    // answers. The client answers by itself, so a second PING comes instead of the drop.
    const QRegularExpression ping(QStringLiteral("^PING "));
    QVERIFY(idle.waitForLine(ping, 15000));
    QVERIFY2(idle.waitForLine(ping, 15000), idle.lines().join('\n').constData());
    QVERIFY(idle.isConnected());
}

void tst_Support::ngircdServesTls() {
    QVERIFY(QSslSocket::supportsSsl());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString certFile = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
    QVERIFY(writeFile(certFile, kTestCert));
    QVERIFY(writeFile(keyFile, kTestKey));

    NgircdFixture ircd;
    ircd.enableTls(certFile, keyFile);
    QString error;
    QVERIFY2(ircd.start(&error), qPrintable(error));
    QVERIFY(ircd.tlsPort() != 0 && ircd.tlsPort() != ircd.port());

    // Trusting only the test certificate, the handshake succeeds only if ngircd serves it.
    QSslSocket socket;
    QSslConfiguration config = socket.sslConfiguration();
    config.setCaCertificates({QSslCertificate(QByteArray(kTestCert))});
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), ircd.tlsPort());
    QVERIFY2(socket.waitForEncrypted(10000), qPrintable(socket.errorString()));

    socket.write("NICK tls\r\nUSER tls 0 * :tls\r\n");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains(" 001 tls "), 5000);
}

QTEST_GUILESS_MAIN(tst_Support)
#include "tst_support.moc"
