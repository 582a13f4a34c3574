/*
 * Builds netlink dump datagrams for the tests from the kernel's own structs. The free functions
 * turn headers, attributes and next hops into bytes, while Datagram wraps such payloads in message
 * headers and appends them to one buffer. Its calls chain, so messages lie in the order they were
 * added. bytes() then lends that buffer to the reader under test.
 */
#pragma once

// Routing-dump datagrams built byte by byte the way the kernel lays them out.

#include <QByteArray>
#include <cstddef>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <span>
#include <sys/socket.h>

namespace quenvarel::testing {

// Copies the object in host byte order at its own size, so the argument's type sets the length:
// 1500u gives four bytes.
template <class T>
inline QByteArray bytesOf(const T& value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof(value));
}

inline QByteArray padded(QByteArray bytes) {
    // The outer % 4 leaves aligned sizes alone: 6 bytes gain 2 zeros, 8 bytes gain none.
    bytes.append((4 - bytes.size() % 4) % 4, '\0');
    return bytes;
}

inline nlmsghdr netlinkHeader(unsigned short type, std::size_t length, unsigned short flags = NLM_F_MULTI) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<unsigned>(length);
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = 1;
    return header;
}

inline QByteArray attribute(unsigned short type, const QByteArray& value) {
    // The length leaves out the padding: a 2-byte value gives 4 + 2 = 6, though 8 bytes are
    // returned.
    const rtattr header{.rta_len = static_cast<unsigned short>(sizeof(rtattr) + value.size()),
                        .rta_type = type};
    return padded(bytesOf(header) + value);
}

inline QByteArray nextHop(int link, unsigned char flags = 0) {
    const rtnexthop hop{
        .rtnh_len = sizeof(rtnexthop), .rtnh_flags = flags, .rtnh_hops = 0, .rtnh_ifindex = link};
    return bytesOf(hop);
}

struct Route {
    unsigned char family = AF_INET;
    unsigned char table = RT_TABLE_MAIN;
    unsigned char type = RTN_UNICAST;
    unsigned char prefixLength = 0;
    QByteArray attributes;
};

// One datagram of netlink messages, as the kernel sends them.
class Datagram {
public:
    Datagram& link(int index, unsigned flags) {
        ifinfomsg info{};
        info.ifi_type = ARPHRD_ETHER;
        info.ifi_index = index;
        info.ifi_flags = flags;
        return message(RTM_NEWLINK, bytesOf(info) + attribute(IFLA_MTU, bytesOf(1500u)));
    }
    Datagram& route(const Route& route) {
        rtmsg header{};
        header.rtm_family = route.family;
        header.rtm_dst_len = route.prefixLength;
        header.rtm_table = route.table;
        header.rtm_protocol = RTPROT_BOOT;
        header.rtm_type = route.type;
        return message(RTM_NEWROUTE, bytesOf(header) + route.attributes);
    }
    Datagram& done(int status = 0) { return message(NLMSG_DONE, bytesOf(status)); }
    Datagram& error(int code) {
        nlmsgerr answer{};
        answer.error = code;
        return message(NLMSG_ERROR, bytesOf(answer));
    }
    Datagram& message(unsigned short type, const QByteArray& payload, unsigned short flags = NLM_F_MULTI) {
        // nlmsg_len is also taken before padding, so the next message starts at the aligned
        // length, not at nlmsg_len itself.
        m_bytes += padded(bytesOf(netlinkHeader(type, sizeof(nlmsghdr) + payload.size(), flags)) + payload);
        return *this;
    }
    Datagram& raw(const QByteArray& bytes) {
        m_bytes += bytes;
        return *this;
    }

    // The span points into m_bytes and holds only until the datagram changes or is destroyed.
    std::span<const std::byte> bytes() const {
        return {reinterpret_cast<const std::byte*>(m_bytes.constData()),
                static_cast<std::size_t>(m_bytes.size())};
    }

private:
    QByteArray m_bytes;
};

} // namespace quenvarel::testing
