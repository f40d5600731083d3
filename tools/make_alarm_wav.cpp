// Writes the program's alarm sound: a short two-tone siren as 16-bit mono PCM WAV.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Low byte first, the little-endian order that RIFF WAV fields use.
void put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.wav\n", argv[0]);
        return 2;
    }
    const std::uint32_t rate = 22050;
    const double seconds = 1.6;
    // 22050 × 1.6 gives 35280 frames.
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    std::vector<std::int16_t> samples(frames);
    const double pi = std::acos(-1.0);
    double phase = 0.0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Alternate 880 Hz and 660 Hz every 0.2 s, with short fades against clicks.
        const double freq = (static_cast<int>(t / 0.2) % 2 == 0) ? 880.0 : 660.0;
        // The phase is accumulated rather than computed from t, so switching frequency keeps the
        // wave continuous instead of jumping.
        phase += 2.0 * pi * freq / rate;
        const double edge = std::fmod(t, 0.2);
        // Ramps linearly over the 10 ms at each edge of a 0.2 s segment, e.g. 5 ms from an edge
        // gives a gain of 0.5.
        const double fade = std::min(1.0, std::min(edge, 0.2 - edge) / 0.01);
        // A gain of 0.6 keeps the peak near 19660, well inside the 16-bit range.
        samples[i] = static_cast<std::int16_t>(std::sin(phase) * 0.6 * fade * 32767.0);
    }

    std::vector<unsigned char> out;
    const std::uint32_t dataBytes = frames * 2;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: 36 header bytes plus the samples, here 36
    // + 70560.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);        // PCM
    put16(out, 1);        // mono
    put32(out, rate);
    put32(out, rate * 2); // byte rate
    put16(out, 2);        // block align
    put16(out, 16);       // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (std::int16_t s : samples)
        put16(out, static_cast<std::uint16_t>(s));

    std::FILE* f = std::fopen(argv[1], "wb");
    // Failure to open, a short write or a failed close are all reported through perror with exit
    // code 1.
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
