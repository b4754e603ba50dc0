#pragma once
// --dump: every picture of the document as a file named after its member,
// and the histogram, depth and light-probe figures in stats.txt.

#include <string>
#include <vector>

class EditDocument;

// Creates the folder when needed. Empty pictures are skipped. Stops at the
// first file that cannot be written; the ones before it stay.
bool dumpDocument(const EditDocument& doc, const std::string& folder, std::vector<std::string>& written,
                  std::string& error);

// The text of stats.txt: one "name value" line per figure.
std::string statsText(const EditDocument& doc);
