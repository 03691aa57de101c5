// epsfilter: a command-line host for the EPS filter module. It loads the
// module as the toolkit would, supplies the host routines, and saves,
// identifies and loads files through the module's entry points.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/interruption.h"
#include "host/loadable_depths.h"
#include "host/module_loader.h"
#include "host/standard_streams.h"
#include "host/wide_names.h"

namespace {

// The usage, in two parts around the line of the depths load reads, which
// comes from the loader's own table.
const char kUsageHead[] =
    "usage: epsfilter [--module PATH] save [--bottom-up] IN OUT.eps\n"
    "       epsfilter [--module PATH] info FILE...\n"
    "       epsfilter [--module PATH] load [--chunk N] [--rgb] FILE OUT\n"
    "       epsfilter --help | -h | --version\n"
    "\n"
    "  save   write the netpbm picture IN (PBM, PGM, PPM or PAM) as 8-bit grey EPS\n"
    "  info   describe each FILE as the module identifies it\n"
    "  load   read FILE through the module and write it as netpbm (PBM, PGM,\n"
    "         PPM, or PAM CMYK for 32 bits per pixel)\n";
const char kUsageTail[] =
    "  A file named - is the standard input (IN, FILE) or output (OUT).\n"
    "\n"
    "  --module PATH  the filter module to load (default: VXEPS62N.dll beside\n"
    "                 this program)\n"
    "  --bottom-up    hand the module a bitmap stored bottom row first\n"
    "  --chunk N      read the file in chunks of N bytes, N from 1 to 2147483647\n"
    "                 (default 65536)\n"
    "  --rgb          write 32-bit CMYK pictures as PPM (RGB) rather than PAM CMYK\n"
    "\n"
    "exit status: 0 done; 1 a file failed, or for info a FILE was not recognized;\n"
    "             2 the command line is wrong\n"
    "\n"
    "examples:\n"
    "  epsfilter save photo.pgm photo.eps\n"
    "  pngtopnm photo.png | epsfilter save - - > photo.eps\n"
    "  epsfilter info *.eps || echo \"some file is not recognized or cannot be read\"\n"
    "  epsfilter load photo.eps - | pnmtopng > back.png\n"
    "  epsfilter load --rgb cmyk.eps - | pnmtopng > cmyk.png\n";

const uint32_t kDefaultChunk = 65536;

// Why the standard output first refused bytes: the stream's error flag
// keeps no reason, and the program has one standard output.
int g_outputError = 0;
// A command's own writes to the standard output failed (not through stdout's
// stream, whose error flag tells).
bool g_outputFailed = false;

// One line, as GNU and netpbm programs answer a wrong command line.
int usageError(const std::string &why) {
    fprintf(stderr, "epsfilter: %s; try 'epsfilter --help'\n", why.c_str());
    return EXIT_USAGE;
}

// The largest chunk the kernel can give as one block.
const uint64_t kLargestChunk = 0x7fffffff;

// Whatever the standard output could not take is reported, for every
// command: a program whose output is lost must not say it succeeded.
int finishStandardOutput(int status) {
    flushStandardOutput();
    if (!ferror(stdout) && !g_outputFailed)
        return status;
    fprintf(stderr, "epsfilter: standard output: %s\n",
            strerror(g_outputError ? g_outputError : EIO));
    return EXIT_FAILED;
}

// A chunk of 0 bytes would read nothing: the host refuses it before the
// module is asked.
bool parseChunk(const std::string &text, uint32_t &value) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (uint64_t)(c - '0');
    }
    if (n < 1 || n > kLargestChunk)
        return false;
    value = (uint32_t)n;
    return true;
}

struct Arguments {
    std::string modulePath;
    bool bottomUp = false;
    bool rgb = false;
    bool chunkGiven = false;
    uint32_t chunk = kDefaultChunk;
    std::vector<std::string> words;  // the command, then its files
};

// 0 when the arguments are sound, else the exit status to leave with.
int parseArguments(int argc, char **argv, Arguments &args, bool &help, bool &version) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // "-" alone is a file: the standard input or output.
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            args.words.push_back(a);
            continue;
        }
        std::string value;
        bool hasValue = false;
        size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        if (a == "--") {
            optionsEnd = true;
        } else if ((a == "--help" || a == "-h") && !hasValue) {
            help = true;
        } else if (a == "--version" && !hasValue) {
            version = true;
        } else if (a == "--bottom-up" && !hasValue) {
            args.bottomUp = true;
        } else if (a == "--rgb" && !hasValue) {
            args.rgb = true;
        } else if (a == "--module" || a == "--chunk") {
            if (!hasValue) {
                if (i + 1 >= argc)
                    return usageError(a + " needs a value");
                value = argv[++i];
            }
            if (a == "--module") {
                if (value.empty())
                    return usageError("--module needs a path");
                args.modulePath = value;
            } else {
                if (!parseChunk(value, args.chunk))
                    return usageError("--chunk takes a number from 1 to 2147483647");
                args.chunkGiven = true;
            }
        } else {
            return usageError("unknown option " + std::string(argv[i]));
        }
    }
    return 0;
}

int run(int argc, char **argv) {
    Arguments args;
    bool help = false, version = false;
    int status = parseArguments(argc, argv, args, help, version);
    if (status)
        return status;
    if (help || version) {
        if (!args.words.empty() || args.bottomUp || args.rgb || args.chunkGiven ||
            !args.modulePath.empty() || (help && version))
            return usageError(std::string(help ? "--help" : "--version") + " takes nothing else");
        if (help) {
            fputs(kUsageHead, stdout);
            fprintf(stdout, "         the module loads %s bits per pixel\n",
                    loadableDepthsInWords().c_str());
            fputs(kUsageTail, stdout);
        } else
            fputs("epsfilter " VX_VERSION "\n", stdout);
        return finishStandardOutput(EXIT_DONE);
    }
    if (args.words.empty())
        return usageError("no command given");
    const std::string command = args.words[0];
    const size_t files = args.words.size() - 1;
    if (command == "save") {
        if (files != 2)
            return usageError("save takes IN and OUT.eps");
    } else if (command == "info") {
        if (files < 1)
            return usageError("info takes at least one FILE");
        if (std::count_if(args.words.begin() + 1, args.words.end(), isStandardStream) > 1)
            return usageError("the standard input (-) can be read once");
    } else if (command == "load") {
        if (files != 2)
            return usageError("load takes FILE and OUT");
    } else {
        return usageError("unknown command " + command);
    }
    if (args.bottomUp && command != "save")
        return usageError("--bottom-up belongs to save");
    if (args.chunkGiven && command != "load")
        return usageError("--chunk belongs to load");
    if (args.rgb && command != "load")
        return usageError("--rgb belongs to load");

    const std::string modulePath = args.modulePath.empty() ? defaultModulePath() : args.modulePath;
    LoadedModule module;
    std::string error = openModule(modulePath, module);
    if (!error.empty()) {
        reportFailure(modulePath, error);
        return EXIT_FAILED;
    }
    if (command == "save")
        status = runSave(module, args.words[1], args.words[2], args.bottomUp);
    else if (command == "info")
        status =
            runInfo(module, std::vector<std::string>(args.words.begin() + 1, args.words.end()));
    else
        status = runLoad(module, args.words[1], args.words[2], args.chunk, args.rgb);
    // Before the module goes: unloading it may flush the stream, and the
    // reason of a failure would be lost.
    flushStandardOutput();
    closeModule(module);
    return finishStandardOutput(status);
}

}  // namespace

void flushStandardOutput() {
    errno = 0;
    if (fflush(stdout) != 0 && g_outputError == 0)
        g_outputError = errno;
}

void standardOutputFailed(int error) {
    if (g_outputError == 0)
        g_outputError = error;
    g_outputFailed = true;
}

void writeStandardOutput(const std::string &text) {
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() && g_outputError == 0)
        g_outputError = errno;
}

void reportFailure(const std::string &file, const std::string &what) {
    fprintf(stderr, "epsfilter: %s: %s\n", file.c_str(), what.c_str());
}

namespace {

int start(int argc, char **argv) {
    reserveStandardDescriptors();
    installInterruptHandlers();
#ifdef _WIN32
    // The C runtime writes a file or pipe 4 KB at a time, which wine turns
    // into as many system calls; a console keeps its own buffering.
    DWORD consoleMode;
    if (!GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &consoleMode))
        setvbuf(stdout, nullptr, _IOFBF, (size_t)1 << 20);
#endif
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "epsfilter: out of memory\n");
        return EXIT_FAILED;
    }
}

}  // namespace

#ifdef _WIN32
// The arguments as Windows holds them, in UTF-16, turned into the UTF-8 the
// program keeps every text in.
int wmain(int argc, wchar_t **wide) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(narrowed(wide[i], wcslen(wide[i])));
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return start(argc, argv.data());
}
#else
int main(int argc, char **argv) { return start(argc, argv); }
#endif
