#pragma once
// Parameters set from the command line by their project-file keys.

#include <string>
#include <vector>

#include "material/brdf_model.h"

class EditDocument;

// Checks that key names a settable parameter and that value parses as its
// type, without changing anything. On failure, error names the key or value.
bool checkParameter(const std::string& key, const std::string& value, std::string& error);

// Stores value into the member the key names. TX_MODE takes the document's
// value (1 = Transparency), not the file's inverted form.
bool setParameter(EditDocument& doc, const std::string& key, const std::string& value, std::string& error);

// Every settable key, in project-file order.
std::vector<std::string> parameterKeys();
