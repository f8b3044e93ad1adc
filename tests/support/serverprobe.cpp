// Starts a private lyskomd, prints its pid, then ends in the way its argument names, so
// that a test can check that no server outlives the program that started it.
#include "lyskomserver.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *how = argc > 1 ? argv[1] : "exit";
    auto *server = new TestSupport::LyskomServer; // never destroyed: the exit paths must stop it
    QString error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(server->pid()));
    std::fflush(stdout);
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    if (std::strcmp(how, "segv") == 0)
        std::raise(SIGSEGV);
    if (std::strcmp(how, "throw") == 0)
        throw std::runtime_error("uncaught");
    if (std::strcmp(how, "wait") == 0) {
        for (;;)
            ::pause(); // ended by a signal from the test
    }
    return 0; // "exit": through the exit handler
}
