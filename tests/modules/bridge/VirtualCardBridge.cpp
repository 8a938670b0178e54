// SPDX-License-Identifier: Apache-2.0
// The card side of the virtual smart-card reader: a CAC card emulated from an NSS
// database, connected to the reader driver's TCP port. Starting this program is putting
// the card into the reader; killing it is pulling the card out.
//
//   keldar-vcard-bridge NSS_DIR PORT
//
// The reader driver frames every message as a 2-byte big-endian length and a body. A
// 1-byte body is a control (0 power off, 1 power on, 2 reset, 4 send the ATR); a longer
// one is a command APDU, answered in the same framing. The ATR is read once, at the
// first power-on, and every later request for it is answered from that copy: the driver
// asks at any time, and powering the card on again would reset its applet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <vcard_emul.h>
#include <vreader.h>
}

namespace {

constexpr int kConnectTimeoutMs = 10000;

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The kernel leaves quick-ack mode on its own, so it is asked for again after every read:
// otherwise each answer waits for a delayed acknowledgement of the command.
void AcknowledgeQuickly(int fd) {
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool ReadAll(int fd, unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t got = read(fd, data, length);
        if (got <= 0) return false;
        AcknowledgeQuickly(fd);
        data += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool Send(int fd, const unsigned char* body, std::size_t length) {
    std::vector<unsigned char> frame{static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    frame.insert(frame.end(), body, body + length);
    return write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
}

int ConnectToReader(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int on = 1;
            (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

VReader* StartCard(const std::string& nssDir) {
    const std::string options = "db=\"sql:" + nssDir + "\" use_hw=no soft=(,VirtCAC,CAC,,cert1,cert2)";
    if (vcard_emul_init(vcard_emul_options(options.c_str())) != VCARD_EMUL_OK) return nullptr;
    return vreader_get_reader_by_name("VirtCAC");
}

// Serves the reader until it hangs up.
void Serve(int fd, VReader* reader) {
    std::vector<unsigned char> atr;
    std::vector<unsigned char> body;
    std::vector<unsigned char> response(65536 + 2);
    for (;;) {
        unsigned char header[2];
        if (!ReadAll(fd, header, sizeof header)) return;
        body.resize(static_cast<std::size_t>(header[0]) << 8 | header[1]);
        if (!ReadAll(fd, body.data(), body.size())) return;
        if (body.size() == 1) {
            if (body[0] == 0) (void)vreader_power_off(reader);
            if ((body[0] == 1 || body[0] == 4) && atr.empty()) {
                unsigned char buffer[64];
                int length = sizeof buffer;
                if (vreader_power_on(reader, buffer, &length) == VREADER_OK) atr.assign(buffer, buffer + length);
            }
            if (body[0] == 4 && !Send(fd, atr.data(), atr.size())) return;
            continue;
        }
        int length = static_cast<int>(response.size());
        if (vreader_xfr_bytes(reader, body.data(), static_cast<int>(body.size()), response.data(), &length) !=
            VREADER_OK) {
            length = 2;
            response[0] = 0x6F;  // no precise diagnosis
            response[1] = 0x00;
        }
        if (!Send(fd, response.data(), static_cast<std::size_t>(length))) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NSS_DIR PORT\n", argv[0]);
        return 2;
    }
    VReader* reader = StartCard(argv[1]);
    if (reader == nullptr) {
        std::fprintf(stderr, "bridge: the virtual card did not start\n");
        return 1;
    }
    const Socket connection(ConnectToReader(std::atoi(argv[2])));
    if (connection.fd() < 0) {
        std::fprintf(stderr, "bridge: no reader on port %s\n", argv[2]);
        return 1;
    }
    Serve(connection.fd(), reader);
    return 0;
}
