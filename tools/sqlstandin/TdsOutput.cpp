#include "TdsOutput.h"

namespace sqlstandin {

TdsOutput::TdsOutput(ReplyWriter& writer, PacketReader& reader, std::uint32_t version, const QString& server)
    : FWriter(writer), FReader(reader), FTokens(version), FServer(server) {}

void TdsOutput::resultSet(const ResultSet& rs) {
    beginRows(rs.columns);
    for (const Row& r : rs.rows)
        if (!sendRow(r))
            return;
}

void TdsOutput::beginRows(const std::vector<Column>& columns) {
    flushDone();
    FColumns = columns;
    if (!FCancelled)
        FWriter.append(FTokens.colMetadata(columns));
}

bool TdsOutput::row(Row&& values) {
    return sendRow(values);
}

bool TdsOutput::sendRow(const Row& values) {
    if (FCancelled)
        return false;
    // Polling the socket for every row would cost more than the row: once per packet sent.
    if (FWriter.append(FTokens.row(FColumns, values)))
        return !cancelled();
    return true;
}

void TdsOutput::message(const ServerMessage& m) {
    flushDone();
    if (!FCancelled)
        FWriter.append(FTokens.message(m, FServer));
}

void TdsOutput::statementDone(std::uint16_t status, std::uint16_t curCmd, std::uint64_t count) {
    flushDone();
    FPending = Pending{status, curCmd, count};
}

void TdsOutput::databaseChanged(const QString& newDatabase, const QString& oldDatabase) {
    flushDone();
    if (!FCancelled)
        FWriter.append(TokenWriter::envChange(envchange::Database, newDatabase, oldDatabase));
}

bool TdsOutput::cancelled() {
    if (FCancelled)
        return true;
    if (!FReader.hasPendingInput())
        return false;
    try {
        const auto m = FReader.readMessage();
        if (!m)
            FPeerGone = true;
        else if (m->type != packet::Attention)
            FProtocolError = "a request arrived while the previous one was running";
    } catch (const ProtocolError& e) {
        FProtocolError = e.what();
    }
    FCancelled = true;
    return true;
}

void TdsOutput::flushDone() {
    if (!FPending || FCancelled) {
        FPending.reset();
        return;
    }
    FWriter.append(FTokens.done(FDoneToken, std::uint16_t(FPending->status | done::More), FPending->curCmd,
                                FPending->count));
    FPending.reset();
}

void TdsOutput::endProcedure(const std::vector<ReturnValue>& values, bool failed, bool last) {
    flushDone();
    if (FCancelled)
        return;
    FWriter.append(FTokens.returnStatus(failed ? -6 : 0));
    for (std::size_t i = 0; i < values.size(); ++i)
        FWriter.append(
            FTokens.returnValue(std::uint16_t(i), values[i].name, values[i].column, values[i].value));
    FWriter.append(FTokens.done(
        token::DoneProc, std::uint16_t((last ? 0 : done::More) | (failed ? done::Error : 0)), 0xE0, 0));
    FFinished = last;
}

void TdsOutput::finish() {
    if (FPeerGone || !FProtocolError.empty())
        return;
    if (FCancelled) {
        // Tokens already queued are whole; the client skips them up to the acknowledgement.
        FWriter.append(FTokens.done(token::Done, done::Attention, 0, 0));
    } else if (FFinished) {
        // The last DONEPROC closed the reply.
    } else if (FPending) {
        FWriter.append(FTokens.done(token::Done, FPending->status, FPending->curCmd, FPending->count));
    } else {
        FWriter.append(FTokens.done(token::Done, done::Final, 0, 0));
    }
    FWriter.finish();
}

} // namespace sqlstandin
