// Runs the built program on record files and checks its exit status, standard
// output, standard error and the files it leaves. RECFLAT_COMMAND names the
// command that starts it (a Windows build under Wine, for one); the same table
// runs against every build.
#ifndef RECFLAT_TESTS_RUNS_H
#define RECFLAT_TESTS_RUNS_H

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "record_files.h"
#include "temp_dir.h"

using namespace std::string_literals;

// Every check in src/ and the place its report names, as the build finds them
// (tests/check-places).
struct check_place {
    const char* text;
    const char* file;
    int line;
};
extern const check_place check_places[];
extern const std::size_t check_place_count;

std::string recflat_command();
bool windows_build();

// Where the builds differ: standard output is a text stream on Windows. Standard
// error and the text file are the same bytes everywhere.
std::string stdout_line(const std::string& text);
std::string usage();
std::string done(long long count);
std::string option_line(const std::string& text);

// A failed check's report, its first line alone or whole, at the place the
// build found the check with that text.
std::string report_line(const std::string& text);
std::string report(const std::string& text);

// Lines of 100 bytes with an LF inside each: 100 of them are 10,000 bytes
// written, of which the first two 4,096-byte blocks reach the file before a cut
// record fails.
std::vector<std::string> lines_of_100(int count);
std::string lines(const std::vector<std::string>& texts);
std::string first_blocks(const std::vector<std::string>& texts, std::size_t blocks);

void make_folder(const std::string& path);

// Each byte's UTF-8 as iconv decodes it from the page, 256 of them (written
// through files in dir), empty for a byte iconv leaves undefined; for bytes,
// the byte itself.
std::vector<std::string> characters_of(const std::string& page, const std::string& dir);

// As the terminal sends on what a program writes: each LF as CR LF.
std::string through_terminal(const std::string& written);
// What a terminal is to have been sent at a failed check: its report, then
// the reason line "recflat: " and why, which may end in the system's words
// for an error after its last ": ".
void expect_reason_on_terminal(const std::string& sent, const std::string& check, const std::string& why,
                               bool system_words = true);

inline const char* const plain = "recflat in.rec out.txt";
inline const std::string some_records = records({"AB", "CDE", "F"});

using file_state = std::pair<std::string, std::optional<std::string>>;  // absent: nullopt

struct run_case {
    const char* name;
    std::string input;  // the bytes of in.rec
    std::function<void(const std::string& dir)> setup;
    std::string line;  // the shell line; its word recflat starts the program
    int status;
    std::string out;
    std::string err;
    std::vector<file_state> files;  // what the run leaves
    // For what only POSIX has (/dev/stdin, file-size limits) or Wine can't
    // build (a process whose descriptors 1 and 2 are closed breaks Wine itself).
    bool posix_only = false;
    bool windows_only = false;  // the system's own path forms, its devices

};

void PrintTo(const run_case& c, std::ostream* os);

class recflat_runs : public temp_dir {
protected:
    struct result {
        int status;
        std::string out;
        std::string err;
    };

    // Runs a bash line in the folder, its standard input /dev/null and its
    // output and errors collected; its word recflat starts the program.
    result run(std::string line, const std::string& command = recflat_command()) const
    {
        // Through pipes, the line's own streams are never a file that may be
        // one of recflat's (its lines go to a file only where that is proven
        // not to be so).
        if (capture_through_pipes)
            line = "{ { " + line + "\n} 2>&1 1>&3 3>&- | cat >.stderr; } 3>&1 | cat >.stdout";
        pid_t child = start(line, command, [this] {
            return capture_through_pipes || (std::freopen(".stdout", "w", stdout) && std::freopen(".stderr", "w", stderr));
        });
        return {wait_for(child, line), read_file(dir + "/.stdout"), read_file(dir + "/.stderr")};
    }
    // Where the files lie on another mount, its lines come through pipes.
    bool capture_through_pipes = false;

    // Runs the line with its standard error on a new terminal, and standard
    // output there too or collected: what the terminal was sent, and the
    // status and standard output.
    std::pair<std::string, result> run_on_terminal(const std::string& line,
                                                   bool output_too = false) const
    {
        int terminal, side;
        EXPECT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
        pid_t child = start(line, recflat_command(), [=] {
            ::close(terminal);
            return ::setsid() >= 0 && ::ioctl(side, TIOCSCTTY, 0) == 0 &&
                   (output_too ? ::dup2(side, 1) == 1 : !!std::freopen(".stdout", "w", stdout)) &&
                   ::dup2(side, 2) == 2 && ::close(side) == 0;
        });
        ::close(side);
        std::string sent;
        char part[4096];
        // The terminal reads as ended (EIO) once nothing has it open.
        for (ssize_t got; (got = ::read(terminal, part, sizeof part)) > 0;)
            sent.append(part, got);
        ::close(terminal);
        int status = wait_for(child, line);
        return {sent, {status, output_too ? "" : read_file(dir + "/.stdout"), ""}};
    }

private:
    // Starts the line in the folder with bash, its standard input /dev/null;
    // its word recflat starts the program. The line runs with signals at their
    // defaults, whatever this runner was given, and a pipeline fails when any
    // of its commands fails. redirect sets up the other streams in the child.
    template <typename redirect_streams>
    pid_t start(std::string line, const std::string& command, redirect_streams redirect) const
    {
        // The word, not a part of a path that happens to hold it.
        std::size_t at = 0;
        while (line.compare(at, 8, "recflat ") != 0 &&
               !(line.compare(at, 7, "recflat") == 0 && at + 7 == line.size()))
            at = line.find(' ', at) + 1;
        line.replace(at, 7, command);
        line = "set -o pipefail; " + line;
        pid_t child = ::fork();
        if (child == 0) {
            for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM})
                std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::chdir(dir.c_str()) == 0 && std::freopen("/dev/null", "r", stdin) && redirect())
                ::execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        return child;
    }

    static int wait_for(pid_t child, const std::string& line)
    {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << line << ": ended by signal " << WTERMSIG(status);
        return WEXITSTATUS(status);
    }
};

class end_to_end : public recflat_runs, public ::testing::WithParamInterface<run_case> {};

#endif
