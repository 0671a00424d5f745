#include "TdsPacket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sqlstandin {

PacketHeader parsePacketHeader(QByteArrayView header) {
    ByteReader r(header);
    PacketHeader h;
    h.type = r.u8();
    h.status = r.u8();
    h.length = r.u16be();
    if (h.length < packet::HeaderSize)
        throw ProtocolError("packet length " + std::to_string(h.length) + " is shorter than its header");
    if (h.length > packet::MaxPacketSize)
        throw ProtocolError("packet length " + std::to_string(h.length) + " exceeds the maximum packet size");
    return h;
}

std::optional<MessageAssembler::Message> MessageAssembler::feed(const PacketHeader& header,
                                                                QByteArrayView payload) {
    if (!FStarted) {
        FCurrent = Message{header.type, {}};
        FStarted = true;
    } else if (header.type != FCurrent.type && header.type != packet::Attention) {
        throw ProtocolError("packet type changed inside a message");
    }
    if (header.type == packet::Attention && FCurrent.type != packet::Attention) {
        // An attention ends whatever the client was sending.
        FCurrent = Message{packet::Attention, {}};
        FStarted = false;
        return FCurrent;
    }
    if (FCurrent.data.size() + payload.size() > packet::MaxMessageSize)
        throw ProtocolError("message exceeds " + std::to_string(packet::MaxMessageSize) + " bytes");
    FCurrent.data.append(payload);
    if (!(header.status & packet::StatusEom))
        return std::nullopt;
    FStarted = false;
    return std::move(FCurrent);
}

bool PacketReader::readExact(char* into, qsizetype n, bool eofAllowed) {
    qsizetype done = 0;
    while (done < n) {
        const ssize_t got = ::recv(FFd, into + done, size_t(n - done), 0);
        if (got > 0) {
            done += got;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 && done == 0 && eofAllowed)
            return false;
        throw ProtocolError(got == 0 ? "connection closed inside a packet"
                                     : std::string("receive failed: ") + strerror(errno));
    }
    return true;
}

std::optional<MessageAssembler::Message> PacketReader::readMessage() {
    for (;;) {
        char head[packet::HeaderSize];
        if (!readExact(head, packet::HeaderSize, !FAssembler.inProgress()))
            return std::nullopt;
        const PacketHeader h = parsePacketHeader(QByteArrayView(head, packet::HeaderSize));
        QByteArray payload(h.length - packet::HeaderSize, Qt::Uninitialized);
        readExact(payload.data(), payload.size(), false);
        if (auto m = FAssembler.feed(h, payload))
            return m;
    }
}

bool PacketReader::hasPendingInput() const {
    pollfd p{FFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

bool ReplyWriter::append(const QByteArray& bytes) {
    FPending.append(bytes);
    const qsizetype chunk = FPacketSize - packet::HeaderSize;
    qsizetype sent = 0;
    // Keep at least one byte back so that finish() always has a last packet to mark.
    while (FPending.size() - sent > chunk) {
        sendPacket(QByteArrayView(FPending).sliced(sent, chunk), false);
        sent += chunk;
    }
    if (sent > 0)
        FPending.remove(0, sent);
    return sent > 0;
}

void ReplyWriter::finish() {
    sendPacket(FPending, true);
    FPending.clear();
}

void ReplyWriter::sendPacket(QByteArrayView payload, bool last) {
    ByteWriter w;
    w.u8(packet::Reply);
    w.u8(last ? packet::StatusEom : 0);
    w.u16be(std::uint16_t(payload.size() + packet::HeaderSize));
    w.u16be(0);
    w.u8(FPacketId++);
    w.u8(0);
    w.bytes(payload.data(), payload.size());
    const QByteArray& out = w.data();
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::send(FFd, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ProtocolError(std::string("send failed: ") + strerror(errno));
        done += n;
    }
}

} // namespace sqlstandin
