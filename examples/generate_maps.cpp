// generate_maps: writes synthetic 60-lead map data files for trying vorlan4.
//
//   generate_maps --kind at|stt --records N --seed S --layout one-line|four-lines
//                 [--first-label L] [--output FILE]
//
// A map data file is a line with the record count, then for every record a
// line with its integer label and one or more lines with its 64 integer
// channel values. The 64 channels sit on an 8 x 8 electrode grid, channel 1
// at the top left, row by row; channels 25, 32, 39 and 46 are reference
// electrodes that are not leads and hold 0.
//
// AT maps hold activation times in ms: a wavefront spreading from one corner
// of the grid plus a few low-order spatial modes. STT maps hold signed ST-T
// integrals: a dipole-like gradient across the grid plus low-order modes. In
// both, the mode amplitudes wander slowly from beat to beat (first-order
// autoregressive drift) and every lead carries a little independent noise,
// so the principal components of a file are few and well separated.
//
// The output depends on the arguments alone: the random numbers come from a
// fixed-seed splitmix64 generator of our own, and every value is computed with
// the basic operations and the square root, which IEEE arithmetic rounds
// exactly, so the same arguments give the same bytes on every machine.
// Lines end with LF; with --output the file is written in binary mode.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kChannels = 64;
constexpr int kGridSide = 8;
constexpr int kModes = 5;
constexpr long kMaxRecords = 1000000;

bool isReferenceChannel(int channel) {
    return channel == 25 || channel == 32 || channel == 39 || channel == 46;
}

// splitmix64: a small, well-mixed 64-bit generator whose sequence is fixed by
// its seed on every platform.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform on [0, 1), 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Zero mean, unit variance: the sum of four uniforms (Irwin-Hall), which
    // needs no transcendental function and so no library-dependent rounding.
    double noise() {
        const double sum = uniform() + uniform() + uniform() + uniform();
        return (sum - 2.0) * 1.7320508075688772;
    }

private:
    std::uint64_t state_;
};

enum class Kind { At, Stt };
enum class Layout { OneLine, FourLines };

struct Options {
    Kind kind = Kind::At;
    Layout layout = Layout::OneLine;
    long records = -1;
    std::uint64_t seed = 0;
    bool haveSeed = false;
    bool haveKind = false;
    bool haveLayout = false;
    long firstLabel = 0;
    bool haveFirstLabel = false;
    std::string output;
};

// How one kind of map is built: a fixed spatial pattern, the spread and
// persistence of the drifting mode amplitudes, the noise of a single lead,
// and how the labels advance.
struct MapModel {
    double modeSpread[kModes];  // standard deviation of each drifting amplitude
    double persistence;         // beat-to-beat correlation of an amplitude
    double leadNoise;           // standard deviation of a lead's own noise
    long defaultFirstLabel;
    double labelStep;           // mean label increment
    double labelStepSpread;     // drift of the increment (0: constant step)
};

constexpr MapModel kAtModel{{2.5, 3.5, 3.0, 2.5, 2.0}, 0.97, 1.5, 1, 1.0, 0.0};
constexpr MapModel kSttModel{{150.0, 350.0, 250.0, 200.0, 200.0}, 0.95, 40.0, 1000, 820.0, 40.0};

// Grid coordinates of a channel, each in [-1, 1].
struct GridPoint {
    double u;  // column, left to right
    double v;  // row, top to bottom
};

GridPoint gridPoint(int channel) {
    const int row = (channel - 1) / kGridSide;
    const int column = (channel - 1) % kGridSide;
    return {2.0 * column / (kGridSide - 1) - 1.0, 2.0 * row / (kGridSide - 1) - 1.0};
}

// Low-order spatial modes: a uniform offset, two gradients, a curvature
// across the columns and a saddle.
void spatialModes(const GridPoint& p, double (&mode)[kModes]) {
    mode[0] = 1.0;
    mode[1] = p.u;
    mode[2] = p.v;
    mode[3] = 2.0 * p.u * p.u - 1.0;
    mode[4] = p.u * p.v;
}

// The fixed part of a lead's value, before the drifting modes are added.
double basePattern(Kind kind, const GridPoint& p) {
    if (kind == Kind::At) {
        // Activation starts at the top-left corner and spreads across the
        // grid; the saddle term bends the isochrones a little.
        const double x = (p.u + 1.0) / 2.0;
        const double y = (p.v + 1.0) / 2.0;
        return 22.0 + 58.0 * std::sqrt(x * x + y * y) + 6.0 * p.u * p.v;
    }
    // Positive over the lower right, negative over the upper left.
    return 450.0 + 1500.0 * p.u + 1000.0 * p.v - 600.0 * p.u * p.v + 450.0 * (2.0 * p.v * p.v - 1.0);
}

long roundToLong(double value) { return static_cast<long>(std::floor(value + 0.5)); }

class MapWriter {
public:
    explicit MapWriter(std::FILE* out) : out_(out) {}

    void line(const std::string& text) {
        std::fputs(text.c_str(), out_);
        std::fputc('\n', out_);
    }

    void channels(const long (&value)[kChannels], Layout layout) {
        if (layout == Layout::OneLine) {
            std::string text;
            for (int c = 0; c < kChannels; ++c) {
                if (c > 0) text += ' ';
                text += std::to_string(value[c]);
            }
            line(text);
            return;
        }
        // Four lines of sixteen values, right-justified in fields of seven.
        for (int first = 0; first < kChannels; first += 16) {
            std::string text;
            for (int c = first; c < first + 16; ++c) {
                char field[32];
                std::snprintf(field, sizeof field, "%7ld", value[c]);
                text += field;
            }
            line(text);
        }
    }

private:
    std::FILE* out_;
};

void generate(const Options& options, std::FILE* out) {
    const MapModel& model = options.kind == Kind::At ? kAtModel : kSttModel;
    SplitMix64 random(options.seed);
    MapWriter writer(out);

    double basis[kChannels][kModes];
    double base[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        const GridPoint p = gridPoint(c + 1);
        spatialModes(p, basis[c]);
        base[c] = basePattern(options.kind, p);
    }

    // Amplitudes start from their stationary spread, so the first beats are
    // no different from the later ones.
    double amplitude[kModes];
    for (int m = 0; m < kModes; ++m) amplitude[m] = model.modeSpread[m] * random.noise();
    const double innovation = std::sqrt(1.0 - model.persistence * model.persistence);
    double stepDrift = model.labelStepSpread * random.noise();

    writer.line(std::to_string(options.records));
    double label = static_cast<double>(options.haveFirstLabel ? options.firstLabel : model.defaultFirstLabel);
    for (long r = 0; r < options.records; ++r) {
        if (r > 0) {
            for (int m = 0; m < kModes; ++m)
                amplitude[m] = model.persistence * amplitude[m] + innovation * model.modeSpread[m] * random.noise();
            stepDrift = model.persistence * stepDrift + innovation * model.labelStepSpread * random.noise();
            label += model.labelStep + stepDrift;
        }
        long value[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            if (isReferenceChannel(c + 1)) {
                value[c] = 0;
                continue;
            }
            double v = base[c];
            for (int m = 0; m < kModes; ++m) v += amplitude[m] * basis[c][m];
            v += model.leadNoise * random.noise();
            value[c] = roundToLong(v);
        }
        writer.line(std::to_string(roundToLong(label)));
        writer.channels(value, options.layout);
    }
}

void usage(std::FILE* to) {
    std::fputs("usage: generate_maps --kind at|stt --records N --seed S --layout one-line|four-lines\n"
               "                     [--first-label L] [--output FILE]\n"
               "Writes a synthetic 60-lead map data file (standard output unless --output is given).\n",
               to);
}

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "generate_maps: %s\n", message.c_str());
    usage(stderr);
    std::exit(2);
}

bool parseLong(std::string_view text, long& result) {
    const std::string copy(text);
    if (copy.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    result = value;
    return true;
}

bool parseSeed(std::string_view text, std::uint64_t& result) {
    const std::string copy(text);
    if (copy.empty() || copy[0] < '0' || copy[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    result = value;
    return true;
}

Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            usage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) refuse("missing value after " + std::string(name));
        const std::string_view value = argv[++i];
        if (name == "--kind") {
            if (value == "at") options.kind = Kind::At;
            else if (value == "stt") options.kind = Kind::Stt;
            else refuse("--kind must be at or stt");
            options.haveKind = true;
        } else if (name == "--records") {
            if (!parseLong(value, options.records) || options.records < 0 || options.records > kMaxRecords)
                refuse("--records must be an integer from 0 to " + std::to_string(kMaxRecords));
        } else if (name == "--seed") {
            if (!parseSeed(value, options.seed)) refuse("--seed must be an unsigned 64-bit integer");
            options.haveSeed = true;
        } else if (name == "--layout") {
            if (value == "one-line") options.layout = Layout::OneLine;
            else if (value == "four-lines") options.layout = Layout::FourLines;
            else refuse("--layout must be one-line or four-lines");
            options.haveLayout = true;
        } else if (name == "--first-label") {
            if (!parseLong(value, options.firstLabel) || options.firstLabel < -1000000000 ||
                options.firstLabel > 1000000000)
                refuse("--first-label must be an integer from -1000000000 to 1000000000");
            options.haveFirstLabel = true;
        } else if (name == "--output") {
            options.output = std::string(value);
        } else {
            refuse("unknown option " + std::string(name));
        }
    }
    if (!options.haveKind) refuse("--kind is required");
    if (options.records < 0) refuse("--records is required");
    if (!options.haveSeed) refuse("--seed is required");
    if (!options.haveLayout) refuse("--layout is required");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    std::FILE* out = stdout;
    if (!options.output.empty()) {
        out = std::fopen(options.output.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "generate_maps: cannot create %s: %s\n", options.output.c_str(), std::strerror(errno));
            return 1;
        }
    }
    generate(options, out);
    const bool failed = std::ferror(out) != 0;
    if ((out == stdout ? std::fflush(out) : std::fclose(out)) != 0 || failed) {
        std::fprintf(stderr, "generate_maps: write failed\n");
        return 1;
    }
    return 0;
}
