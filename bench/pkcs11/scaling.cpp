/*
 * Measures signatures per second in three ways, each returned as one number. Threads share the
 * caller's client and wait on a flag until they have all been created. Processes are copies of
 * this same executable, made with fork and exec, that talk to their parent over two pipes. Their
 * exchange has a fixed order: the worker prints "ready", the parent writes one byte, the worker
 * signs for its window, prints its count and exits. The OpenSSL figure is read from the output of
 * a command.
 */
#include "bench/pkcs11/scaling.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pkcs11_bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kWorkerFlag = "--sign-worker";

std::string hexOf(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char byte : bytes) {
        // Two digits and the terminating NUL fill `pair` exactly. The zero padding (10 becomes
        // "0a") is what lets bytesOfHex cut the text into pairs.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

Bytes bytesOfHex(const std::string& text) {
    Bytes bytes;
    // "0aff" gives 10 and 255; a lone last digit is left out.
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

struct Worker {
    pid_t pid = 0;
    int toWorker = -1, fromWorker = -1;
};

Worker startWorker(const std::vector<std::string>& arguments) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The pipes take the place of standard input and output, which survive the exec, so
        // signFromWorker needs no descriptor numbers passed to it.
        dup2(down[0], STDIN_FILENO);
        dup2(up[1], STDOUT_FILENO);
        close(down[1]);
        close(up[0]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        // Reached only when execv fails. _exit ends the child without running exit handlers or
        // flushing stdio buffers copied from the parent.
        _exit(127);
    }
    close(down[0]);
    // While the parent held this write end, readLine would never see end of file if the worker
    // died.
    close(up[1]);
    return Worker{pid, down[1], up[0]};
}

// Reads a byte at a time so that nothing behind the newline is taken from the pipe and lost to the
// next call. At end of file it returns what has come so far, which is empty for a worker that died
// silently.
std::string readLine(int fd) {
    std::string line;
    char byte = 0;
    while (read(fd, &byte, 1) == 1 && byte != '\n') {
        line += byte;
    }
    return line;
}

}  // namespace

// The rate is the sum of all threads' signatures over the time from release to the last join: four
// threads with 1000 each in 2.0 s give 2000. A signature under way when a window ends is counted,
// and its time is too.
double threadRate(Pkcs11Client& client, CK_OBJECT_HANDLE key, const Bytes& input, int threads, double seconds,
                  const Disturbance& meanwhile) {
    std::vector<CK_SESSION_HANDLE> sessions;
    for (int index = 0; index < threads; ++index) {
        sessions.push_back(client.openSession());
    }
    // 0 is the invalid handle in PKCS#11, so it can mark that there is no disturbing session to
    // close at the end.
    CK_SESSION_HANDLE disturbing = meanwhile ? client.openSession() : 0;
    std::atomic<bool> go{false}, stop{false};
    std::vector<long> counts(threads, 0);
    std::vector<std::thread> signers;
    auto window = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int index = 0; index < threads; ++index) {
        signers.emplace_back([&, index] {
            while (!go) {
                std::this_thread::yield();
            }
            // Each thread starts its window only after the release, so time spent creating the
            // other threads takes nothing from it.
            Clock::time_point end = Clock::now() + window;
            while (Clock::now() < end) {
                client.sign(sessions[index], key, input);
                ++counts[index];
            }
        });
    }
    std::thread other;
    if (meanwhile) {
        other = std::thread([&] { meanwhile(client, disturbing, stop); });
    }
    Clock::time_point started = Clock::now();
    go = true;
    for (std::thread& signer : signers) {
        signer.join();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    // Set after the signers have joined, so the disturbance lasts through their whole window.
    // `elapsed` is already taken, so waiting for the disturbance to finish does not lower the
    // rate.
    stop = true;
    if (other.joinable()) {
        other.join();
    }
    for (CK_SESSION_HANDLE session : sessions) {
        client.functions().C_CloseSession(session);
    }
    if (disturbing != 0) {
        client.functions().C_CloseSession(disturbing);
    }
    long total = 0;
    for (long count : counts) {
        total += count;
    }
    return total / elapsed;
}

double processRate(const std::string& modulePath, const std::string& userPin, const Bytes& keyId, int processes,
                   double seconds) {
    // One after the other: SoftHSM2 fails now and then to find its own
    // token (C_GetTokenInfo, C_Login) while another of its processes starts
    // on the same token folder. The window opens for all at once.
    std::vector<Worker> workers;
    for (int index = 0; index < processes; ++index) {
        // The first string becomes argv[0], which puts the flag at argv[1], where isSignWorker
        // looks. The window travels in whole milliseconds: 0.5 s is sent as "500".
        workers.push_back(startWorker({"ferrandel_pkcs11_bench", kWorkerFlag, modulePath, userPin, hexOf(keyId),
                                       std::to_string(static_cast<long>(seconds * 1000))}));
        if (readLine(workers.back().fromWorker) != "ready") {
            throw std::runtime_error("a sign worker did not start");
        }
    }
    for (Worker& worker : workers) {
        if (write(worker.toWorker, "g", 1) != 1) {
            throw std::runtime_error("cannot start a sign worker");
        }
    }
    long total = 0;
    for (Worker& worker : workers) {
        std::string count = readLine(worker.fromWorker);
        int status = 0;
        waitpid(worker.pid, &status, 0);
        close(worker.toWorker);
        close(worker.fromWorker);
        if (count.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("a sign worker failed");
        }
        total += std::stol(count);
    }
    return total / seconds;
}

double opensslRate(int processes, double seconds) {
    // The seconds are rounded to a whole number: 1.5 becomes 2, and anything below 0.5 becomes 0.
    std::string command = "openssl speed -multi " + std::to_string(processes) + " -seconds " +
                          std::to_string(static_cast<int>(seconds + 0.5)) + " rsa2048 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
    if (!output) {
        throw std::runtime_error("cannot run openssl speed");
    }
    char line[512];
    double rate = 0;
    while (std::fgets(line, sizeof line, output.get()) != nullptr) {
        // "rsa 2048 bits 0.000262s 0.000008s   3817.0 125000.0": sign/s is the sixth field.
        if (std::strncmp(line, "rsa 2048 bits", 13) == 0) {
            std::istringstream fields(line);
            std::string skip;
            fields >> skip >> skip >> skip >> skip >> skip >> rate;
        }
    }
    return rate;
}

bool isSignWorker(int argc, char** argv) {
    // Six is the program name, the flag and its four values.
    return argc == 6 && std::strcmp(argv[1], kWorkerFlag) == 0;
}

// Signs for the window given, after telling the parent it is ready.
static int signFromWorker(int, char** argv) {
    Pkcs11Client client(argv[2]);
    client.openUserSession(argv[3]);
    CK_OBJECT_HANDLE key = client.findById(CKO_PRIVATE_KEY, bytesOfHex(argv[4]));
    auto window = std::chrono::milliseconds(std::stol(argv[5]));
    Bytes input = digestInfo();
    // One signature before "ready" keeps first-use costs out of the timed window and shows that
    // the key works.
    client.sign(key, input);
    std::printf("ready\n");
    // Standard output is a pipe here and so fully buffered; without the flush the parent would
    // wait in readLine while this side waits for its byte.
    std::fflush(stdout);
    char go = 0;
    // Anything but one byte means that the parent has gone or the read failed, and the nonzero
    // status reports it.
    if (read(STDIN_FILENO, &go, 1) != 1) {
        return 1;
    }
    long count = 0;
    Clock::time_point end = Clock::now() + window;
    while (Clock::now() < end) {
        client.sign(key, input);
        ++count;
    }
    std::printf("%ld\n", count);
    std::fflush(stdout);
    return 0;
}

// A worker that cannot sign says which module failed it.
int signWorker(int argc, char** argv) {
    try {
        return signFromWorker(argc, argv);
    } catch (const std::exception& failure) {
        throw std::runtime_error(std::string("sign worker of ") + argv[2] + ": " + failure.what());
    }
}

}  // namespace pkcs11_bench
