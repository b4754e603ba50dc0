#pragma once
// The command line of velmora-batch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Steps taken one after another, in the order given on the command line.
struct BatchAction {
    enum class Kind { Set, Run, Save, Preview };
    Kind kind = Kind::Run;
    std::string name;   // key, stage or result
    std::string value;  // value or file; empty for Run
};

struct BatchOptions {
    std::string projectPath;
    std::string imagePath;
    std::string mattePath;
    std::string texturePath;
    std::optional<std::uint32_t> seed;
    std::optional<int> threads;
    std::vector<BatchAction> actions;
    std::string saveProjectPath;
    std::string dumpFolder;
    std::string statsJsonPath;   // --stats-json
    std::string histogramPath;   // --histogram: where "histogram.txt" goes
    bool exrFloat = false;       // --exr-float: .exr results in 32-bit float
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The stage and result names, in the window's order.
const std::vector<std::string>& stageNames();
const std::vector<std::string>& resultNames();

// Parses and checks the whole command line, keys and values included, so a
// mistake is reported before anything runs. On failure, error is one line.
bool parseArguments(const std::vector<std::string>& args, BatchOptions& options, std::string& error);

std::string usageText();
