// Shrinks a script that the differential fuzzer found, keeping its kind of
// difference (the signature): drops lines, then words, while the same
// difference remains, and prints the result with both outputs.
//   differential_fuzzer-reduce script [reduced-script]
#include "Differential.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using differential::TVerdict;

constexpr auto kTimeLimit = std::chrono::minutes(5);

// Pieces that end in a newline or a space, so that joining them again
// gives the text.
std::vector<std::string> Split(const std::string& text, bool words) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        piece += c;
        if (c == '\n' || (words && c == ' ')) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& p : pieces) text += p;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s script [reduced-script]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    differential::TDifferential differ(differential::RunnersBeside());
    differential::TComparison best = differ.Compare(text);
    if (best.verdict != TVerdict::Differs) {
        std::fprintf(stderr, "no difference to keep\n");
        return 1;
    }
    const std::string signature = best.signature;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    // Removes runs of pieces, halving their length, until none can go.
    for (const bool words : {false, true}) {
        std::vector<std::string> pieces = Split(text, words);
        for (std::size_t chunk = pieces.size() / 2; chunk > 0 && std::chrono::steady_clock::now() < deadline;) {
            bool removed = false;
            for (std::size_t at = 0; at < pieces.size();) {
                std::vector<std::string> fewer(pieces);
                fewer.erase(fewer.begin() + at, fewer.begin() + std::min(at + chunk, fewer.size()));
                const differential::TComparison c = differ.Compare(Join(fewer));
                if (c.verdict == TVerdict::Differs && c.signature == signature) {
                    pieces = fewer;
                    best = c;
                    removed = true;
                } else {
                    at += chunk;
                }
            }
            if (!removed) chunk /= 2;
        }
        text = Join(pieces);
    }
    std::printf("%s\n----\n%s", text.c_str(), differential::Report(best).c_str());
    if (argc == 3) std::ofstream(argv[2], std::ios::binary) << text;
    return 0;
}
