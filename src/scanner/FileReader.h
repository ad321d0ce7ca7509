#pragma once

#include "scanner/SafeFile.h"
#include "scanner/ScanControl.h"
#include "scanner/ValueGroups.h"
#include "scanner/WalkTask.h"

#include <string>
#include <string_view>

namespace korvanta {

// Reads one admitted file into its outcome: each line is parsed by the grammar of the file's
// kind, each assignment becomes an observation with its risks, value group and finding
// fingerprint, or the outcome says why the file was not read. Runs on any of the scan's
// threads; a large file's records are made on a second thread while it is read.
class FileReader {
public:
    FileReader(ValueGrouper& grouper, const ScanControl& control, bool secondThreads)
        : grouper_(grouper), control_(control), secondThreads_(secondThreads) {}

    // `outcome` names the file (path, finding base, template or not); it is opened as
    // `entryName` relative to `folderFd`.
    void read(FileOutcome& outcome, bool tracked, int folderFd, const char* entryName,
              SafeFile::Links links) const;

private:
    ValueGrouper& grouper_;
    const ScanControl& control_;
    const bool secondThreads_;
};

// A bare key block is named by its armour label: "RSA PRIVATE KEY" becomes RSA_PRIVATE_KEY.
std::string keyBlockName(std::string_view label);

// The last component of a path: the file's name, which chooses its grammar.
std::string_view lastComponent(std::string_view path);

} // namespace korvanta
