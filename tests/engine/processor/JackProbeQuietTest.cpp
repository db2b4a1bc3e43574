// libjack's own clients and its own terminal output, against a server name nobody runs and a
// JACK server of our own on the dummy driver.
#include "processor/JackProbeQuiet.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Handler = void (*) (const char*);

/** The few libjack calls the tests make, from the library JUCE opens at run time. */
struct Jack
{
    Jack()
    {
        library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            return;
        open = reinterpret_cast<decltype (open)> (dlsym (library, "jack_client_open"));
        close = reinterpret_cast<decltype (close)> (dlsym (library, "jack_client_close"));
        setErrorFunction = reinterpret_cast<decltype (setErrorFunction)> (dlsym (library, "jack_set_error_function"));
        errorHandler = reinterpret_cast<Handler*> (dlsym (library, "jack_error_callback"));
    }

    bool usable() const
    {
        return open != nullptr && close != nullptr && setErrorFunction != nullptr && errorHandler != nullptr;
    }

    /** A client of server, or nullptr; exactName: fail rather than take another name. */
    jack_client_t* openClient (const std::string& name, const std::string& server, bool exactName = false) const
    {
        jack_status_t status {};
        const auto options = (jack_options_t) (JackNoStartServer | JackServerName | (exactName ? JackUseExactName : 0));
        return open (name.c_str(), options, &status, server.c_str());
    }

    void* library = nullptr;
    jack_client_t* (*open) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*close) (jack_client_t*) = nullptr;
    void (*setErrorFunction) (Handler) = nullptr;
    Handler* errorHandler = nullptr;
};

const Jack& jack()
{
    static const Jack loaded;
    return loaded;
}

/** Everything written to standard error while it lives (libjack's default handler writes there). */
class CapturedStderr
{
public:
    CapturedStderr()
    {
        std::fflush (stderr);
        file = std::tmpfile();
        saved = dup (STDERR_FILENO);
        dup2 (fileno (file), STDERR_FILENO);
    }

    ~CapturedStderr()
    {
        stop();
        std::fclose (file);
    }

    std::string stop()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            dup2 (saved, STDERR_FILENO);
            ::close (saved);
            saved = -1;
        }

        std::string text;
        std::rewind (file);
        for (int c; (c = std::fgetc (file)) != EOF;)
            text += (char) c;
        return text;
    }

private:
    std::FILE* file = nullptr;
    int saved = -1;
};

const std::string nobodysServer = "tonewright-nobody-" + std::to_string (getpid());
const std::string noServer = "jack server is not running or cannot be started";

/** What a probe of a server nobody runs prints, as JUCE's device list makes it. */
std::string probeNobodysServer()
{
    CapturedStderr captured;
    EXPECT_EQ (jack().openClient ("JuceJackDummy", nobodysServer), nullptr);
    return captured.stop();
}

std::optional<std::string> lastCustomMessage;
void customHandler (const char* message)
{
    lastCustomMessage = message;
}

/** jackd on the dummy driver under a name of its own, until the test ends. */
class JackServer
{
public:
    explicit JackServer (std::string serverName) : name (std::move (serverName))
    {
        pid = fork();
        if (pid == 0)
        {
            const int log = ::open ("/dev/null", O_WRONLY);
            dup2 (log, STDOUT_FILENO);
            dup2 (log, STDERR_FILENO);
            setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
            execlp ("jackd", "jackd", "--no-realtime", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "512",
                    (char*) nullptr);
            _exit (127);
        }
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    /** True once a client can open on the server; false when jackd ended first. */
    bool waitUntilRunning()
    {
        const JackProbeQuiet quiet; // the attempts before it runs are the "no server" lines
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return false;
            }

            if (auto* client = jack().openClient ("tonewright-wait", name))
            {
                jack().close (client);
                return true;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    const std::string name;

private:
    pid_t pid = -1;
};
} // namespace

TEST (JackProbeQuiet, KnowsLibjacksNoServerLinesAndNoOthers)
{
    struct Case
    {
        const char* line;
        bool noServer;
    };
    const Case cases[] = {
        { "jack server is not running or cannot be started", true },
        { "Cannot connect to server request channel", true },
        { "Cannot connect to server socket err = No such file or directory", true },
        { "Cannot connect to server socket err = Connection refused", true },
        { "JackShmReadWritePtr::~JackShmReadWritePtr - Init not done for -1, skipping unlock", true },
        { "JackShmReadWritePtr1::~JackShmReadWritePtr1 - Init not done for -1, skipping unlock", true },
        // a socket somebody else's, a clash of names, a lost server: errors worth reading
        { "Cannot connect to server socket err = Permission denied", false },
        { "Client name = Tonewright conflits with another running client", false },
        { "Cannot lock down 82280346 byte memory area (Cannot allocate memory)", false },
        { "jack server is not running or cannot be started (and more)", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JackProbeQuiet::saysNoServerAnswered (c.line), c.noServer) << c.line;

    EXPECT_FALSE (JackProbeQuiet::saysNoServerAnswered (nullptr));
}

TEST (JackProbeQuiet, ProbeOfNobodysServerIsSilentOnlyWhileAQuietLives)
{
    ASSERT_TRUE (jack().usable()) << "libjack (JACK 2) is installed by scripts/install-deps.sh";

    EXPECT_NE (probeNobodysServer().find (noServer), std::string::npos) << "the probe prints nothing to quiet";

    {
        const JackProbeQuiet outer;
        EXPECT_EQ (probeNobodysServer(), "");

        {
            const JackProbeQuiet inner;
            EXPECT_EQ (probeNobodysServer(), "");
        }

        EXPECT_EQ (probeNobodysServer(), "") << "the inner quiet ended the outer one";
    }

    EXPECT_NE (probeNobodysServer().find (noServer), std::string::npos) << "libjack's handler is not back";
}

TEST (JackProbeQuiet, AHandlerSetMeanwhileStaysAfterTheQuiet)
{
    ASSERT_TRUE (jack().usable()) << "libjack (JACK 2) is installed by scripts/install-deps.sh";

    {
        const JackProbeQuiet quiet;
        jack().setErrorFunction (customHandler); // as JUCE does when it opens a JACK device
    }

    EXPECT_EQ (*jack().errorHandler, &customHandler);
    lastCustomMessage.reset();
    EXPECT_EQ (probeNobodysServer(), "");
    EXPECT_TRUE (lastCustomMessage.has_value());

    jack().setErrorFunction (nullptr); // libjack's default again
    EXPECT_NE (probeNobodysServer().find (noServer), std::string::npos);
}

TEST (JackProbeQuiet, ARealJackErrorStillShows)
{
    ASSERT_TRUE (jack().usable()) << "libjack (JACK 2) is installed by scripts/install-deps.sh";

    JackServer server ("tonewright-test-" + std::to_string (getpid()));
    ASSERT_TRUE (server.waitUntilRunning()) << "jackd (scripts/install-deps.sh test) did not start";

    const JackProbeQuiet quiet;
    const std::string clientName = "tonewright-probe-test";
    auto* first = jack().openClient (clientName, server.name, true);
    ASSERT_NE (first, nullptr);

    CapturedStderr captured;
    EXPECT_EQ (jack().openClient (clientName, server.name, true), nullptr);
    const auto printed = captured.stop();
    jack().close (first);

    // libjack reports the clash of names, naming the client, on the terminal.
    EXPECT_NE (printed.find ("Client name = " + clientName), std::string::npos) << printed;
}
