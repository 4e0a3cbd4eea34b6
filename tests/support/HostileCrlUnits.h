#pragma once

// Units that, repeated to megabytes, make the hostile shapes of a CRL file:
// each costs a reader that searches, outlines or decodes afresh at every
// unit work far beyond its bytes. The CRL file tests' linear work check and
// crl_check_bench read them.

#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// Each with its name.
inline std::vector<std::pair<std::string, std::string>> HostileCrlUnits()
{
    return {
        // SEQUENCEs of letters: text with no line end.
        {"30 09 and nine letters", std::string("\x30\x09", 2) + "abcdefghi"},
        {"30 20 and 32 letters", std::string("\x30\x20", 2) + std::string(32, 'x')},
        {"letters without a line end", "abcdefghijklmnop"},
        {"-----BEGIN ", "-----BEGIN "},
        {"0 and 0x80", std::string("\x30\x80", 2)},
        {"a line end", "a\n"},
        {"a space", " "},
        {"an empty SEQUENCE", std::string("\x30\x00", 2)},
        {"a broken PEM block", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"},
        // Lines that start as a SEQUENCE, each after white space; and
        // SEQUENCEs of dashes, each of which a search for the next BEGIN
        // would cross again if it started afresh.
        {"0, LF and FF", "0\n\f"},
        {"0, LF and VT", "0\n\v"},
        // Lines of indefinite SEQUENCEs, one inside the other, whose
        // outlines run on through the lines after them.
        {"30 80 30 80 and LF", std::string("\x30\x80\x30\x80\n", 5)},
        {"30 05 and five dashes", std::string("\x30\x05-----", 7)},
        {"30 09 and nine dashes", std::string("\x30\x09---------", 11)},
        // A line of text that has the outline of a CRL (a SEQUENCE of a
        // SEQUENCE, a SEQUENCE and a BIT STRING '#', each of 32 letters)
        // but does not decode, then a form feed.
        {"a line shaped as a CRL",
            "0f0 " + std::string(32, 'a') + "0 " + std::string(32, 'b') + "# " + std::string(32, 'c') + "\n\f"},
    };
}

}  // namespace TestSupport
