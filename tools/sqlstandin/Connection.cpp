#include "Connection.h"

#include "RpcRunner.h"
#include "Session.h"
#include "SqlError.h"
#include "TdsLogin.h"
#include "TdsOutput.h"
#include "TdsPacket.h"
#include "TdsRpc.h"
#include "TdsTokens.h"
#include "TdsTransaction.h"
#include "engine/Security.h"
#include "engine/SessionEngine.h"

#include <QDateTime>
#include <arpa/inet.h>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace sqlstandin {

void logLine(const QString& text) {
    static std::mutex m;
    std::lock_guard lock(m);
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + text + u'\n')
            .toUtf8();
    fwrite(line.constData(), 1, size_t(line.size()), stderr);
    fflush(stderr);
}

namespace {

QString sqlBatchText(const QByteArray& data, std::uint32_t version) {
    qsizetype start = 0;
    if (version >= tdsver::V7_2) {
        ByteReader r(data);
        const std::uint32_t total = r.u32();
        if (total < 4 || total > std::uint32_t(data.size()))
            throw ProtocolError("SQL batch headers longer than the message");
        start = total;
    }
    return fromUcs2(QByteArrayView(data).sliced(start));
}

// The address and port of one end of the socket (getpeername or getsockname).
std::pair<QString, int> socketEnd(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    auto* a = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(fd, a, &size) : getsockname(fd, a, &size)) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return {QString::fromLatin1(text), ntohs(v4->sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return {QString::fromLatin1(text), ntohs(v6->sin6_port)};
    }
    return {};
}

// Collects what an internal statement reports, to answer in another form.
class CollectingOutput : public BatchOutput {
public:
    std::vector<ServerMessage> messages;
    void resultSet(const ResultSet&) override {}
    void message(const ServerMessage& m) override { messages.push_back(m); }
    void statementDone(std::uint16_t, std::uint16_t, std::uint64_t) override {}
    void databaseChanged(const QString&, const QString&) override {}
    bool cancelled() override { return false; }
};

// A transaction manager request, answered with the ENVCHANGE tokens of the transaction
// descriptor that the driver keeps and sends back in its requests' headers.
void answerTransactionRequest(Session& session, const TransactionRequest& request, const TokenWriter& tokens,
                              const QString& serverName, ReplyWriter& writer, std::uint64_t& lastDescriptor) {
    auto descriptor = [&](std::uint64_t id) {
        QByteArray b(8, '\0');
        for (int i = 0; i < 8; ++i)
            b[i] = char((id >> (8 * i)) & 0xFF);
        return b;
    };
    if (request.kind == TransactionRequest::Kind::Unsupported) {
        writer.append(tokens.message(
            ServerMessage{
                40001, 1, 16,
                QStringLiteral("The stand-in server does not support transaction manager request %1.")
                    .arg(request.requestType),
                QString(), 1},
            serverName));
        writer.append(tokens.done(token::Done, done::Error, 0, 0));
        return;
    }
    CollectingOutput out;
    const bool ok = session.executeBatch(transactionRequestSql(request), out);
    for (const ServerMessage& m : out.messages)
        writer.append(tokens.message(m, serverName));
    if (!ok) {
        writer.append(tokens.done(token::Done, done::Error, 0, 0));
        return;
    }
    const QByteArray old = descriptor(lastDescriptor);
    switch (request.kind) {
    case TransactionRequest::Kind::Commit:
        writer.append(TokenWriter::envChangeBytes(envchange::CommitTransaction, QByteArray(), old));
        break;
    case TransactionRequest::Kind::Rollback:
        writer.append(TokenWriter::envChangeBytes(envchange::RollbackTransaction, QByteArray(), old));
        break;
    default:
        break;
    }
    if (request.kind == TransactionRequest::Kind::Begin || request.beginAfter)
        writer.append(TokenWriter::envChangeBytes(envchange::BeginTransaction, descriptor(++lastDescriptor),
                                                  QByteArray()));
    writer.append(tokens.done(token::Done, done::Final, 0, 0));
}

} // namespace

Connection::Connection(int fd, Catalog& catalog, const ServerConfig& config, int spid, QString peer)
    : FFd(fd), FCatalog(catalog), FConfig(config), FSpid(spid), FPeer(std::move(peer)) {
    FEnder->fd = fd;
}

Connection::~Connection() {
    std::lock_guard lock(FEnder->mutex);
    FEnder->fd = -1;
    ::close(FFd);
}

void Connection::stop() {
    FStopping = true;
    ::shutdown(FFd, SHUT_RDWR);
}

void Connection::run() {
    PacketReader reader(FFd);
    ReplyWriter writer(FFd);
    try {
        auto m = reader.readMessage();
        if (!m)
            return;
        if (m->type == packet::PreLogin) {
            parsePreLogin(m->data);
            writer.append(buildPreLoginReply());
            writer.finish();
            m = reader.readMessage();
            if (!m)
                return;
        }
        if (m->type != packet::Login7)
            throw ProtocolError("expected a login, got packet type " + std::to_string(m->type));
        const LoginRequest login = parseLogin7(m->data);
        const std::uint32_t version = negotiatedVersion(login.tdsVersion);
        TokenWriter tokens(version);
        auto refuse = [&](const std::vector<ServerMessage>& msgs, const QString& why) {
            for (const ServerMessage& msg : msgs)
                writer.append(tokens.message(msg, FConfig.serverName));
            writer.append(tokens.done(token::Done, done::Error, 0, 0));
            writer.finish();
            logLine(QStringLiteral("login from %1 refused: %2").arg(FPeer, why));
        };
        const ServerMessage loginFailed{
            18456, 1, 14, QStringLiteral("Login failed for user '%1'.").arg(login.userName), QString(), 1};
        // The server's own login is a system administrator; logins made with CREATE LOGIN are not.
        const bool serverLogin = !login.integratedSecurity &&
                                 login.userName.compare(FConfig.user, Qt::CaseInsensitive) == 0 &&
                                 login.password == FConfig.password;
        std::optional<security::LoginRecord> sqlLogin;
        if (!serverLogin && !login.integratedSecurity)
            sqlLogin = security::authenticate(FConfig.dataDir, login.userName, login.password);
        if (!serverLogin && !sqlLogin) {
            refuse({loginFailed}, QStringLiteral("wrong user name or password for '%1'").arg(login.userName));
            return;
        }
        Session session(FCatalog, FConfig, FSpid);
        attachInterpreter(session);
        FCatalog.registerSession(FSpid, [ender = FEnder] {
            std::lock_guard lock(ender->mutex);
            if (ender->fd >= 0) {
                ender->ended = true;
                ::shutdown(ender->fd, SHUT_RDWR);
            }
        });
        struct Unregister {
            Catalog& catalog;
            int spid;
            ~Unregister() { catalog.unregisterSession(spid); }
        } unregister{FCatalog, FSpid};
        SessionFacts facts{FSpid,
                           login.userName,
                           login.hostName,
                           login.appName,
                           login.clientInterface,
                           login.clientPid,
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))};
        std::tie(facts.clientAddress, facts.clientPort) = socketEnd(FFd, true);
        std::tie(facts.localAddress, facts.localPort) = socketEnd(FFd, false);
        facts.tdsVersion = version;
        FCatalog.describeSession(facts);
        session.state().appName = login.appName;
        session.state().loginName = login.userName;
        session.state().hostName = login.hostName;
        session.state().security.login = login.userName;
        if (sqlLogin)
            session.state().security = security::Context{false, sqlLogin->name, sqlLogin->sid, {}, 1, 0};
        const QString database = !login.database.isEmpty() ? login.database
                                 : sqlLogin                ? sqlLogin->defaultDatabase
                                                           : QStringLiteral("master");
        try {
            session.useDatabase(database, nullptr);
            security::requireAccess(session, session.database());
        } catch (const SqlError& e) {
            refuse({ServerMessage{4060, 1, 11,
                                  QStringLiteral(
                                      "Cannot open database \"%1\" requested by the login. The login failed.")
                                      .arg(database),
                                  QString(), 1},
                    loginFailed},
                   e.message().text);
            return;
        }
        const int packetSize = login.packetSize == 0 ? 4096 : int(qBound(512u, login.packetSize, 32767u));
        writer.append(
            TokenWriter::envChange(envchange::Database, session.database(), QStringLiteral("master")));
        writer.append(tokens.message(
            ServerMessage{5701, 2, 0,
                          QStringLiteral("Changed database context to '%1'.").arg(session.database()),
                          QString(), 1},
            FConfig.serverName));
        writer.append(TokenWriter::envChangeCollation());
        writer.append(TokenWriter::envChange(envchange::Language, QStringLiteral("us_english"), QString()));
        writer.append(tokens.message(ServerMessage{5703, 1, 0,
                                                   QStringLiteral("Changed language setting to us_english."),
                                                   QString(), 1},
                                     FConfig.serverName));
        writer.append(TokenWriter::loginAck(version));
        writer.append(TokenWriter::envChange(envchange::PacketSize, QString::number(packetSize),
                                             QString::number(packetSize)));
        writer.append(tokens.done(token::Done, done::Final, 0, 0));
        writer.finish();
        writer.setPacketSize(packetSize);
        logLine(QStringLiteral("session %1: %2 logged in from %3 (%4) to %5")
                    .arg(FSpid)
                    .arg(login.userName, FPeer, login.appName, session.database()));

        RpcRunner rpc(session);
        std::uint64_t transactionDescriptor = std::uint64_t(FSpid) << 32;
        for (;;) {
            if (session.connectionEnded()) {
                logLine(QStringLiteral("session %1: ended by a severe error").arg(FSpid));
                return;
            }
            m = reader.readMessage();
            if (!m)
                break;
            switch (m->type) {
            case packet::SqlBatch: {
                const QString text = sqlBatchText(m->data, version);
                TdsOutput out(writer, reader, version, FConfig.serverName);
                session.executeBatch(text, out);
                out.finish();
                if (out.peerGone()) {
                    logLine(QStringLiteral("session %1: client went away during a batch").arg(FSpid));
                    return;
                }
                if (!out.protocolError().empty())
                    throw ProtocolError(out.protocolError());
                break;
            }
            case packet::Rpc: {
                const std::vector<RpcCall> calls = parseRpc(m->data, version);
                TdsOutput out(writer, reader, version, FConfig.serverName);
                rpc.run(calls, out);
                out.finish();
                if (out.peerGone())
                    return;
                if (!out.protocolError().empty())
                    throw ProtocolError(out.protocolError());
                break;
            }
            case packet::Attention:
                // The batch had already finished: acknowledge all the same.
                writer.append(tokens.done(token::Done, done::Attention, 0, 0));
                writer.finish();
                break;
            case packet::TransactionManager:
                answerTransactionRequest(session, parseTransactionRequest(m->data, version), tokens,
                                         FConfig.serverName, writer, transactionDescriptor);
                writer.finish();
                break;
            default: {
                TdsOutput out(writer, reader, version, FConfig.serverName);
                out.message(ServerMessage{
                    40001, 1, 16,
                    QStringLiteral("The stand-in server does not support TDS request type %1.").arg(m->type),
                    QString(), 1});
                out.statementDone(done::Error, 0, 0);
                out.finish();
            }
            }
        }
        logLine(FEnder->ended ? QStringLiteral("session %1: ended by another session").arg(FSpid)
                              : QStringLiteral("session %1: client closed the connection").arg(FSpid));
    } catch (const ProtocolError& e) {
        if (!FStopping)
            logLine(QStringLiteral("connection from %1 dropped: %2")
                        .arg(FPeer, QString::fromStdString(e.what())));
    } catch (const SqlError& e) {
        logLine(QStringLiteral("connection from %1 dropped: %2").arg(FPeer, e.message().text));
    } catch (const std::exception& e) {
        logLine(
            QStringLiteral("connection from %1 dropped: %2").arg(FPeer, QString::fromStdString(e.what())));
    }
}

} // namespace sqlstandin
