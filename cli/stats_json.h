#pragma once
// --stats-json: the run's figures as one JSON object.

#include <string>
#include <utility>
#include <vector>

class EditDocument;

// Each step the run took, as the progress lines name it, with its seconds.
using StepTimes = std::vector<std::pair<std::string, double>>;

std::string statsJson(const EditDocument& doc, const StepTimes& steps);
