#pragma once
// TDS packet framing: an 8-byte header (type, status, big-endian length, SPID, packet id,
// window) before each packet; a message is the payload of packets up to the one whose status
// carries end-of-message. Incoming packets are checked against the limits below; a violation is
// a ProtocolError that closes only the one connection.
#include "TdsWire.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace sqlstandin {

namespace packet {
constexpr std::uint8_t SqlBatch = 0x01;
constexpr std::uint8_t Rpc = 0x03;
constexpr std::uint8_t Reply = 0x04;
constexpr std::uint8_t Attention = 0x06;
constexpr std::uint8_t BulkLoad = 0x07;
constexpr std::uint8_t TransactionManager = 0x0E;
constexpr std::uint8_t Login7 = 0x10;
constexpr std::uint8_t PreLogin = 0x12;
constexpr std::uint8_t StatusEom = 0x01;
constexpr int HeaderSize = 8;
constexpr int MaxPacketSize = 32767;
constexpr qsizetype MaxMessageSize = 64 * 1024 * 1024;
} // namespace packet

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0; // whole packet, header included
};

// Validates an 8-byte header; throws ProtocolError for a length outside the protocol's range.
PacketHeader parsePacketHeader(QByteArrayView header);

// Collects packets into messages. feed() returns the complete message once its last packet came.
class MessageAssembler {
public:
    struct Message {
        std::uint8_t type = 0;
        QByteArray data;
    };
    std::optional<Message> feed(const PacketHeader& header, QByteArrayView payload);
    bool inProgress() const { return FStarted; }

private:
    bool FStarted = false;
    Message FCurrent;
};

// Reads whole packets from a socket. Returns false when the peer closed between packets.
class PacketReader {
public:
    explicit PacketReader(int fd) : FFd(fd) {}
    // Blocks until a full message arrived; nullopt when the peer closed cleanly.
    std::optional<MessageAssembler::Message> readMessage();
    // True when bytes are waiting (used to notice an attention while a batch runs).
    bool hasPendingInput() const;

private:
    bool readExact(char* into, qsizetype n, bool eofAllowed);
    int FFd;
    MessageAssembler FAssembler;
};

// Writes a reply message in packets of the negotiated size, flushing full packets as the
// message grows so that large results do not sit in memory.
class ReplyWriter {
public:
    explicit ReplyWriter(int fd) : FFd(fd) {}
    void setPacketSize(int size) { FPacketSize = size; }
    int packetSize() const { return FPacketSize; }
    // True when a packet went out.
    bool append(const QByteArray& bytes);
    // Sends what is left with end-of-message; the next append starts a new message.
    void finish();
    // Drops what was not yet sent (after an attention); packets already sent stay sent.
    void discardPending() { FPending.clear(); }

private:
    void sendPacket(QByteArrayView payload, bool last);
    int FFd;
    int FPacketSize = 4096;
    std::uint8_t FPacketId = 1;
    QByteArray FPending;
};

} // namespace sqlstandin
