#pragma once
// The stages run by --run, each as the window's button runs it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "cli/parameter_keys.h"

class EditDocument;
class WorkProgress;

struct BatchState {
    std::set<std::string> givenKeys;  // keys set with --set so far
    std::optional<std::uint32_t> lightSeed;  // --seed: every inpaint samples from it
};

// Runs one stage by name. A refusal gives false and an error that says which
// stage and why. Stages that count their work do so in work.
bool runStage(EditDocument& doc, const BatchState& state, const std::string& stage, std::string& error,
              WorkProgress* work = nullptr);

// Why a stage (or a final render of its result) could not run, judged from
// the document; empty when no missing input explains it.
std::string refusalReason(const EditDocument& doc, const std::string& stage);

// The depth page's slider defaults, as its Apply computes them.
struct DepthDefaults {
    float response;
    float spatialVariance;
    float intensityVariance;
    int reshapeIterations;
};
DepthDefaults depthPageDefaults();
