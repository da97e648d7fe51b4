// Fuzz target for the upload's reply reader: the input is what the order
// server answers to a multipart upload. A listener on 127.0.0.1 in this
// process takes the upload's request and answers with the input, then closes;
// the upload reads the reply (interim answers, header, a body by length,
// chunks or the close, a declared coding). Build with -DQB_FUZZ=ON and clang;
// run e.g.
//   build-fuzz/tests/fuzz/fuzz_uploadreply -max_len=65536 -max_total_time=600 CORPUS/
// Aborts when a successful upload reports a status outside 100..599 or a body
// that is neither within the bytes sent nor within the decoding limit.
#include "FuzzCheck.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsUpload.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the request: the header, then as many bytes as it declares.
void readRequest(int fd)
{
    std::string got;
    char buf[4096];
    size_t need = std::string::npos;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        got.append(buf, size_t(n));
        const size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
            const size_t cl = got.find("Content-Length: ");
            need = end + 4 + (cl == std::string::npos || cl > end ? 0 : std::strtoul(got.c_str() + cl + 16, nullptr, 10));
        }
        if (need != std::string::npos && got.size() >= need)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(listener);
        return 0;
    }
    std::thread server([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return;
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        readRequest(fd);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    });
    ClsUpload up;
    XString host, path, name, value;
    host.setFromUtf8("127.0.0.1");
    path.setFromUtf8("/receive_data.php");
    name.setFromUtf8("buchnummer");
    value.setFromUtf8("4711");
    up.SetHostname(host);
    up.SetPort(ntohs(a.sin_port));
    up.SetPath(path);
    up.SetIdleTimeoutMs(300);
    up.SetMaxDecodedSize(1 << 20);
    up.AddParam(name, value);
    const bool ok = up.BlockingUpload(nullptr);
    server.join();
    close(listener);
    if (ok) {
        const int status = up.GetResponseStatus();
        fuzzCheck(status >= 100 && status <= 599, "status outside 100..599");
        DataBuffer body;
        up.GetResponseBody(body);
        fuzzCheck(body.getSize() <= size || body.getSize() <= (1u << 20), "reply body beyond the bytes and the limit");
    }
    return 0;
}
