// Pieces shared by the readers and writers of menu lines and attribute listings: the text of
// each form composed into a string (sent with one writestring), and bounded field reading.
#pragma once

#include <cstddef>
#include <string>

#include "io/counted_string.h"
#include "io/ptr_array.h"

class AttrBlock;
class ByteSource;
class GopherItem;

// The plain menu line of an item, CR LF included; the second form appends it to out.
std::string GSmenuLine(const GopherItem& gs, const char* ticket);
void GSmenuLineAppend(const GopherItem& gs, const char* ticket, std::string& out);
// Appends the item's Gopher+ attribute listing (see GSplustoNet).
void GSplusAppend(const GopherItem& gs, const PtrArray<CountedString>* filter, const char* ticket,
                  std::string& out);
// Appends a block's text: "+NAME:" and its content.
void BLappendText(const AttrBlock& bl, std::string& out);

// Removes one trailing line end: CR LF, LF or CR.
void cut_line_end(std::string& s);

// Reads up to delim, which is consumed and not stored. At most keep bytes go to *out (when
// out is given); the rest of a longer field is read and dropped, so the next read starts
// after delim. Returns ByteSource::readtoken's result for the first piece: 0 when the input
// ended before any byte, -1 on a read error, positive when something was read.
[[nodiscard]] int read_delimited(ByteSource& src, char delim, std::string* out, size_t keep);
// Reads the rest of the current line and drops it.
[[nodiscard]] int skip_rest_of_line(ByteSource& src);
