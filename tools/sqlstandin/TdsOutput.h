#pragma once
// Turns a batch's output into tokens. The DONE of a statement is held back until the next
// output shows whether more follows, so that the last DONE of the batch carries no "more" bit.
// Inside a remote procedure call the statement DONEs are DONEINPROC and the call ends with
// RETURNSTATUS, the output parameters and DONEPROC.
#include "BatchOutput.h"
#include "TdsPacket.h"
#include "TdsTokens.h"

#include <optional>
#include <string>

namespace sqlstandin {

struct ReturnValue {
    QString name;
    QVariant value;
    Column column;
};

class TdsOutput : public BatchOutput {
public:
    TdsOutput(ReplyWriter& writer, PacketReader& reader, std::uint32_t version, const QString& server);

    void resultSet(const ResultSet& rs) override;
    // Rows go out in packets as they come; the client is asked about a cancel once per packet.
    void beginRows(const std::vector<Column>& columns) override;
    bool row(Row&& values) override;
    void endRows() override {}
    void message(const ServerMessage& m) override;
    void statementDone(std::uint16_t status, std::uint16_t curCmd, std::uint64_t count) override;
    void databaseChanged(const QString& newDatabase, const QString& oldDatabase) override;
    bool cancelled() override;

    // Ends one procedure call of an RPC request (more calls may follow in the same reply).
    void endProcedure(const std::vector<ReturnValue>& values, bool failed, bool last);
    void setInProcedure(bool on) { FDoneToken = on ? token::DoneInProc : token::Done; }
    // Ends the reply: the held DONE as the last one, or the attention acknowledgement.
    void finish();
    bool peerGone() const { return FPeerGone; }
    const std::string& protocolError() const { return FProtocolError; }

private:
    void flushDone();
    bool sendRow(const Row& values);
    struct Pending {
        std::uint16_t status;
        std::uint16_t curCmd;
        std::uint64_t count;
    };
    ReplyWriter& FWriter;
    PacketReader& FReader;
    TokenWriter FTokens;
    QString FServer;
    std::uint8_t FDoneToken = token::Done;
    std::optional<Pending> FPending;
    std::vector<Column> FColumns; // of the result being sent
    bool FFinished = false;
    bool FCancelled = false;
    bool FPeerGone = false;
    std::string FProtocolError;
};

} // namespace sqlstandin
