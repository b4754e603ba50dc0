#pragma once
// Every picture and value of a document, copied, so that a later state can
// be compared with it member by member.

#include <map>
#include <string>
#include <vector>

class EditDocument;

// Member name -> its bytes (a picture's size and pixels, a value's text).
using DocumentSnapshot = std::map<std::string, std::string>;

DocumentSnapshot snapshotOf(const EditDocument& doc);

// Names of the members whose bytes differ between the two.
std::vector<std::string> differingMembers(const DocumentSnapshot& before, const DocumentSnapshot& after);
