// The whole dialogue in-process: the fuzzer's bytes are standard input, the
// first one the menu key, and the working directory is a scratch directory
// made once at start-up with a fixed set of sources:
//   A.raw (301 bytes), B.raw (200), SONG.raw (512), X.PCM (64), W.wav (50)
//   été.raw (24 bytes, its name in UTF-8)
//   E.raw      empty
//   D.raw      a directory
//   F.raw      a FIFO
//   H.raw      (40 bytes) with H.wav a hard link to it
//   L.raw      (30 bytes) with L.wav a symbolic link to it
//   P.raw      (10 bytes) with P.wav a FIFO, so its output cannot be opened
// Each run is compared with a model of the dialogue: the exact transcript (the
// menu, then only the tool's own texts, a message last exactly when the run
// failed), the outcome, and the directory afterwards: no entry other than the
// expected output is created or changed, and a completed output holds exactly
// the model's WAV bytes. The output is removed after each run, so runs are
// independent.
//
// A crash inside a run happens with the scratch directory as the working
// directory, so give -artifact_prefix as an absolute path.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/run.h"
#include "fuzz_support.h"

namespace {

using frontend::Failure;
using fuzz::Bytes;
using fuzz::require;

std::string home;
std::string scratch;

void remove_scratch()
{
    fuzz::remove_tree(scratch);
}

// ---- The directory and its snapshot -------------------------------------

struct Entry {
    mode_t type;
    ino_t inode;
    nlink_t links;
    off_t size;
    std::string content; // a regular file's bytes or a link's target
};

using Snapshot = std::map<std::string, Entry>;

Snapshot baseline;

Snapshot take_snapshot()
{
    Snapshot snapshot;
    DIR* dir = opendir(scratch.c_str());
    require(dir != nullptr, "cannot list the scratch directory");
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = scratch + "/" + name;
        struct stat info {};
        require(lstat(path.c_str(), &info) == 0, "cannot stat " + path);
        Entry entry{info.st_mode & S_IFMT, info.st_ino, info.st_nlink, info.st_size, {}};
        if (S_ISREG(info.st_mode)) {
            const Bytes bytes = fuzz::read_file(path);
            entry.content.assign(bytes.begin(), bytes.end());
        } else if (S_ISLNK(info.st_mode)) {
            char target[256];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            require(length >= 0, "cannot read the link " + path);
            entry.content.assign(target, static_cast<std::size_t>(length));
        }
        snapshot.emplace(name, entry);
    }
    closedir(dir);
    return snapshot;
}

bool same_entry(const Entry& a, const Entry& b)
{
    return a.type == b.type && a.inode == b.inode && a.links == b.links && a.size == b.size &&
           a.content == b.content;
}

Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37 + seed);
    }
    return bytes;
}

void make_fixture()
{
    const auto at = [](const char* name) { return scratch + "/" + name; };
    fuzz::write_file(at("A.raw"), pattern(301, 1));
    fuzz::write_file(at("B.raw"), pattern(200, 2));
    fuzz::write_file(at("SONG.raw"), pattern(512, 3));
    fuzz::write_file(at("X.PCM"), pattern(64, 4));
    fuzz::write_file(at("W.wav"), pattern(50, 5));
    fuzz::write_file(at("\xc3\xa9t\xc3\xa9.raw"), pattern(24, 9));
    fuzz::write_file(at("E.raw"), {});
    fuzz::write_file(at("H.raw"), pattern(40, 6));
    fuzz::write_file(at("L.raw"), pattern(30, 7));
    fuzz::write_file(at("P.raw"), pattern(10, 8));
    require(mkdir(at("D.raw").c_str(), 0755) == 0 && mkfifo(at("F.raw").c_str(), 0644) == 0 &&
                mkfifo(at("P.wav").c_str(), 0644) == 0 &&
                link(at("H.raw").c_str(), at("H.wav").c_str()) == 0 &&
                symlink("L.raw", at("L.wav").c_str()) == 0,
            "cannot lay out the fixture");
}

// ---- The model of one run -----------------------------------------------

constexpr char menu[] =
    "Please Enter Your Choice For RAW To WAV File Conversion:\n\n"
    "1..Convert Mono 12-bit To 16-bit WAV\n"
    "2..Convert Mono 16-bit To 16-bit Stereo WAV (Duplicate)\n"
    "3..Convert Mono 16-bit To 16-bit Stereo WAV (L-only)\n"
    "4..Convert Mono 16-bit To 16-bit Stereo WAV (R-only)\n"
    "5..Convert Two Mono 16-bit To 16-bit Stereo WAV (L/R)\n"
    "\n"
    "  One Moment ...\n";
constexpr char first_prompt[] = "Source file name (.RAW) : ";
constexpr char second_prompt[] = "2nd Source file name (.RAW) : ";
constexpr char rate_prompt[] = "Sample rate : ";

std::string message(Failure failure, const std::string& subject)
{
    switch (failure) {
    case Failure::none:
        return "";
    case Failure::invalid_choice:
        return "Invalid choice.\n";
    case Failure::unexpected_end_of_input:
        return "Unexpected end of input.\n";
    case Failure::name_too_long:
        return "Name too long.\n";
    case Failure::invalid_name:
        return "Invalid name.\n";
    case Failure::cannot_open:
        return "Can not open " + subject + ".\n";
    case Failure::cannot_overwrite:
        return "Can not overwrite source " + subject + ".\n";
    case Failure::invalid_sample_rate:
        return "Invalid sample rate.\n";
    case Failure::source_too_large:
        return "error : source file too large.\n";
    case Failure::insufficient_memory:
        return "insufficient memory.\n";
    case Failure::read_failed:
        return "error : read file failed.\n";
    case Failure::write_failed:
        return "error : write file failed.\n";
    }
    return "(unknown failure)\n";
}

// The answer lines as the dialogue reads them: up to a line feed, which is
// dropped together with a carriage return right before it.
class Answers {
public:
    Answers(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // nullopt: the input ended before any character of the line.
    std::optional<std::string> next()
    {
        if (at_ == size_) {
            return std::nullopt;
        }
        std::string line;
        while (at_ < size_ && data_[at_] != '\n') {
            line += static_cast<char>(data_[at_++]);
        }
        if (at_ < size_) {
            ++at_; // the line feed
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
        }
        return line;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Expected {
    std::string transcript = menu;
    Failure failure = Failure::none;
    std::string output_name; // the output created (or emptied), if any
    Bytes output_bytes;      // its contents after a completed run
};

struct ModelSource {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    Bytes bytes;
};

// A source opens when its name leads to a regular file.
bool open_model_source(const std::string& name, ModelSource& source)
{
    struct stat info {};
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    source = {name, info.st_dev, info.st_ino, fuzz::read_file(name)};
    return true;
}

// Reads a name answer and checks its length and characters. nullopt when the
// run stops there (the failure is then set).
std::optional<std::string> model_name_answer(Answers& answers, Expected& expected)
{
    const std::optional<std::string> line = answers.next();
    if (!line) {
        expected.failure = Failure::unexpected_end_of_input;
    } else if (fuzz::model_characters(*line) > 15) {
        expected.failure = Failure::name_too_long;
    } else if (line->find('\0') != std::string::npos) {
        expected.failure = Failure::invalid_name;
    } else if (line->find('.') == std::string::npos && fuzz::model_characters(*line) > 11) {
        expected.failure = Failure::name_too_long; // no room for ".raw"
    } else {
        return line;
    }
    return std::nullopt;
}

std::string source_name_of(const std::string& typed)
{
    return typed.find('.') != std::string::npos ? typed : typed + ".raw";
}

// Runs the model in the scratch directory, whose state is the baseline.
Expected model_run(const std::uint8_t* data, std::size_t size)
{
    Expected expected;
    const auto stop = [&expected](Failure failure, const std::string& subject = {}) {
        expected.failure = failure;
        expected.transcript += message(failure, subject);
        return expected;
    };
    if (size == 0) {
        return stop(Failure::unexpected_end_of_input);
    }
    const char key = static_cast<char>(data[0]);
    if (key < '1' || key > '5') {
        return stop(Failure::invalid_choice);
    }
    const int mode = key - '0';
    Answers answers(data + 1, size - 1);

    expected.transcript += first_prompt;
    const std::optional<std::string> first = model_name_answer(answers, expected);
    if (!first) {
        return stop(expected.failure);
    }
    const std::string stem = first->substr(0, first->find('.'));
    if (fuzz::model_characters(stem) > 11) {
        return stop(Failure::name_too_long); // no room for ".wav"
    }
    const std::string output = stem + ".wav";
    ModelSource first_source;
    if (!open_model_source(source_name_of(*first), first_source)) {
        return stop(Failure::cannot_open, source_name_of(*first));
    }
    ModelSource second_source;
    if (mode == 5) {
        expected.transcript += second_prompt;
        const std::optional<std::string> second = model_name_answer(answers, expected);
        if (!second) {
            return stop(expected.failure);
        }
        if (!open_model_source(source_name_of(*second), second_source)) {
            return stop(Failure::cannot_open, source_name_of(*second));
        }
    }

    struct stat info {};
    if (stat(output.c_str(), &info) == 0) {
        const auto is = [&info](const ModelSource& source) {
            return !source.name.empty() && source.device == info.st_dev &&
                   source.inode == info.st_ino;
        };
        if (S_ISREG(info.st_mode) && (is(first_source) || is(second_source))) {
            return stop(Failure::cannot_overwrite, output);
        }
        // In this fixture every existing output name is a source of any run
        // that can reach it, or a FIFO without reader, which cannot be opened.
        require(!S_ISREG(info.st_mode), "fixture: an existing file " + output + " is writable");
        return stop(Failure::cannot_open, output);
    }
    expected.output_name = output;

    expected.transcript += rate_prompt;
    const std::string answer = answers.next().value_or("");
    if (fuzz::model_characters(answer) > 15) {
        return stop(Failure::invalid_sample_rate);
    }
    const std::optional<std::uint32_t> rate = fuzz::model_rate(answer.substr(0, answer.find('\0')));
    if (!rate) {
        return stop(Failure::invalid_sample_rate);
    }
    expected.output_bytes = fuzz::model_wav(mode, *rate, first_source.bytes, second_source.bytes);
    return expected;
}

// ---- The run --------------------------------------------------------------

// Typed names reach open() as they are. A name without '/' is one entry of the
// working directory (".." at worst opens its parent for reading, which is not a
// regular file and is refused), so inputs whose name answers hold a '/' are
// skipped: nothing outside the scratch directory can be touched.
bool names_stay_inside(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    Answers answers(data + 1, size - 1);
    const int name_lines = data[0] == '5' ? 2 : 1;
    for (int line = 0; line < name_lines; ++line) {
        const std::optional<std::string> answer = answers.next();
        if (answer && answer->find('/') != std::string::npos) {
            return false;
        }
    }
    return true;
}

// The dialogue's output, captured in memory.
struct Capture {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);

    Capture() { require(stream != nullptr, "cannot open a memory stream"); }
    ~Capture() { std::free(text); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string close()
    {
        require(std::fclose(stream) == 0, "cannot close the memory stream");
        return std::string(text, size);
    }
};

void require_directory(const Expected& expected, bool completed)
{
    Snapshot after = take_snapshot();
    // Only a completed run leaves an output; a failed one leaves no file.
    if (completed && !expected.output_name.empty()) {
        const auto output = after.find(expected.output_name);
        require(output != after.end(), "the output " + expected.output_name + " was not created");
        require(output->second.type == S_IFREG, "the output is not a regular file");
        const Bytes written(output->second.content.begin(), output->second.content.end());
        fuzz::require_same_file(written, expected.output_bytes,
                                "the output " + expected.output_name);
        require(unlink((scratch + "/" + expected.output_name).c_str()) == 0,
                "cannot remove the output");
        after.erase(output);
    }
    for (const auto& [name, entry] : after) {
        const auto before = baseline.find(name);
        require(before != baseline.end(), "the run created " + fuzz::escaped(name));
        require(same_entry(before->second, entry), "the run changed " + name);
    }
    for (const auto& [name, entry] : baseline) {
        require(after.count(name) == 1, "the run removed " + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char* cwd = getcwd(nullptr, 0);
    require(cwd != nullptr, "cannot read the working directory");
    home = cwd;
    std::free(cwd);
    scratch = fuzz::make_scratch_dir("pcm2wav-dialogue");
    std::atexit(remove_scratch);
    make_fixture();
    baseline = take_snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!names_stay_inside(data, size)) {
        return 0;
    }
    // Each run works in the scratch directory and returns to the start-up one,
    // so that libFuzzer's relative paths (corpus, artifacts) keep their meaning.
    require(chdir(scratch.c_str()) == 0, "cannot enter the scratch directory");
    const Expected expected = model_run(data, size);
    const std::vector<int> descriptors = fuzz::open_descriptors();

    Bytes input(data, data + size);
    input.push_back(0); // never an empty buffer; the stream still ends at `size`
    std::FILE* in = fmemopen(input.data(), size, "rb");
    require(in != nullptr, "cannot open the input stream");
    Capture capture;
    const frontend::Console console{in, capture.stream};
    frontend::ConversionRun run{};
    const frontend::RunOutcome outcome = frontend::run_conversion(console, run);
    if (outcome.failure != Failure::none) {
        // The tool ends the process here; in-process, report and clean up.
        frontend::report_failure(console.output, outcome);
        frontend::release_run_files(run);
    } else {
        require(run.first_source.handle == platform::no_file &&
                    run.second_source.handle == platform::no_file &&
                    run.output.handle == platform::no_file,
                "a completed run left a handle of the run open");
    }
    std::fclose(in);
    const std::string transcript = capture.close();

    require(outcome.failure == expected.failure,
            "failure code " + std::to_string(static_cast<int>(outcome.failure)) + ", expected " +
                std::to_string(static_cast<int>(expected.failure)));
    require(transcript == expected.transcript, "transcript\n  \"" + fuzz::escaped(transcript) +
                                                   "\"\nexpected\n  \"" +
                                                   fuzz::escaped(expected.transcript) + "\"");
    require_directory(expected, outcome.failure == Failure::none);
    require(fuzz::open_descriptors() == descriptors, "the run left a file open");
    require(chdir(home.c_str()) == 0, "cannot return to the start-up directory");
    return 0;
}
