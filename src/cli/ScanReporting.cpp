/*
 * Takes a finished scan to the user: printReport writes the report as JSON, SARIF or a table and
 * tells whether the scan fails, and writeBaseline can record the same report for later scans. The
 * optional that readBaseline fills is what printReport compares against, so readBaseline has to
 * run first and its false has to be heeded. The closing advice and the pass or fail result both
 * rest on severe(), which applies the --fail-on threshold to a whole observation.
 */
#include "cli/ScanReporting.h"

#include "cli/FindingRules.h"
#include "cli/SarifOutput.h"
#include "cli/ScanOutput.h"
#include "records/Utf8.h"

#include <algorithm>
#include <ostream>

namespace korvanta::cli {
namespace {

// The test for none matters when failOn is itself none: the comparison alone would then let
// observations without a severity through.
bool severe(const Observation& observation, Severity failOn) {
    const Severity severity = severities::of(observation);
    return severity != Severity::none && severity >= failOn;
}

bool hasRisk(const ScanReport& report, Severity failOn) {
    return std::any_of(report.observations.begin(), report.observations.end(),
                       [failOn](const Observation& o) { return severe(o, failOn); });
}

// Findings of observations at least as severe as `failOn`, by severity; with a baseline, only
// those it does not know.
struct FailingFindings {
    std::size_t high = 0;
    std::size_t medium = 0;
    std::size_t low = 0;

    std::size_t total() const noexcept { return high + medium + low; }
};

// Counts risks, not observations, and files each under the severity of its observation as a whole.
// A high observation with three risks, one of them in the baseline, adds 2 to high. With a null
// baseline every risk counts.
FailingFindings failing(const ScanReport& report, Severity failOn, const Baseline* baseline) {
    FailingFindings counts;
    for (const auto& observation : report.observations) {
        if (!severe(observation, failOn)) {
            continue;
        }
        const auto count = static_cast<std::size_t>(
            std::count_if(observation.risks.begin(), observation.risks.end(), [&](Risk risk) {
                return baseline == nullptr || !baseline->contains(observation, risk);
            }));
        // The last branch needs no test for Severity::none, because severe() has already skipped
        // those observations.
        const Severity severity = severities::of(observation);
        (severity == Severity::high     ? counts.high
         : severity == Severity::medium ? counts.medium
                                        : counts.low) += count;
    }
    return counts;
}

// New findings of any severity, for the baseline's line.
std::size_t newFindings(const ScanReport& report, const Baseline& baseline) {
    return failing(report, Severity::low, &baseline).total();
}

// An observation with two risks adds 2 here, whatever its severity and whether or not a baseline
// knows them.
std::size_t findings(const ScanReport& report) {
    std::size_t count = 0;
    for (const auto& observation : report.observations) {
        count += observation.risks.size();
    }
    return count;
}

void writeBaselineText(std::ostream& out, std::size_t total, std::size_t added,
                       const std::vector<FixedFinding>& fixed) {
    // The unsigned subtraction cannot wrap, since the new findings are a subset of the risks in
    // the total: 5 in total with 2 new prints "3 known, 2 new".
    out << "Baseline: " << total - added << " known, " << added << " new, " << fixed.size()
        << " fixed\n";
    for (const auto& [entry, base] : fixed) {
        const Risk risk = *findingRules::fromId(entry.rule);
        out << "  fixed  " << utf8::toTerminalText(entry.name) << "  "
            << utf8::toTerminalText(entry.file) << "  " << risks::title(risk) << "\n";
    }
}

// The table's last line when something fails (a pre-commit hook shows it above the blocked
// commit): how many findings of which severity, and the two ways on.
void writeAdvice(std::ostream& out, const FailingFindings& counts, bool againstBaseline) {
    const std::size_t count = counts.total();
    out << count << (againstBaseline ? " new" : "") << (count == 1 ? " finding" : " findings")
        << ":";
    // Becomes a comma after the first severity printed, so zero counts leave no gap: 2 high, 0
    // medium and 1 low give "3 findings: 2 high, 1 low."
    const char* separator = " ";
    for (const auto& [number, name] :
         {std::pair{counts.high, "high"}, std::pair{counts.medium, "medium"},
          std::pair{counts.low, "low"}}) {
        if (number > 0) {
            out << separator << number << " " << name;
            separator = ", ";
        }
    }
    out << ". Move each secret to the vault (korvanta vault set NAME --project P --scope S) "
           "and out of the file, or record the findings as known (korvanta scan "
           "--write-baseline .korvanta-baseline.json) and commit the baseline.\n";
}

} // namespace

bool readBaseline(const ScanArguments& arguments, std::optional<Baseline>& baseline,
                  std::ostream& err) {
    if (!arguments.baseline) {
        return true;
    }
    try {
        // When read throws, the assignment never happens and the optional stays as the caller
        // passed it.
        baseline = Baseline::read(*arguments.baseline);
        return true;
    } catch (const BaselineError& failure) {
        err << "korvanta scan: " << failure.what() << "\n";
        return false;
    }
}

bool printReport(std::ostream& out, const ScanArguments& arguments, const ScanReport& report,
                 const std::optional<Baseline>& baseline) {
    std::vector<FixedFinding> fixed;
    if (baseline) {
        // Worked out before the switch because both the SARIF and the table branch use it.
        fixed = baseline->fixed(report, scannedFiles(report), arguments.roots);
    }
    switch (arguments.format) {
    // The JSON output carries no comparison; a baseline then shows only in the return value.
    case ScanFormat::json:
        writeJson(out, report);
        break;
    case ScanFormat::sarif:
        if (baseline) {
            const BaselineComparison comparison{*baseline, fixed};
            writeSarif(out, report, &comparison);
        } else {
            writeSarif(out, report);
        }
        break;
    case ScanFormat::table:
        if (!baseline) {
            writeText(out, report, arguments.roots);
        } else {
            writeText(out, report, arguments.roots,
                      [&](const Observation& o, Risk risk) { return baseline->contains(o, risk); });
            writeBaselineText(out, findings(report), newFindings(report, *baseline), fixed);
        }
        if (const auto counts = failing(report, arguments.failOn, baseline ? &*baseline : nullptr);
            counts.total() > 0) {
            writeAdvice(out, counts, baseline.has_value());
        }
        break;
    }
    // With --fail-on medium, a single high finding that the baseline knows yields false here,
    // while the same report without a baseline yields true.
    return baseline ? failing(report, arguments.failOn, &*baseline).total() > 0
                    : hasRisk(report, arguments.failOn);
}

bool writeBaseline(const ScanArguments& arguments, const ScanReport& report, std::ostream& err) {
    if (!arguments.writeBaseline) {
        return true;
    }
    // The escaped path is for messages only; the file is opened under the path as given.
    const std::string shown = utf8::toTerminalText(*arguments.writeBaseline);
    // Checked before anything is written, so a baseline already at that path survives a stopped
    // scan.
    if (report.cancelled) {
        err << "korvanta scan: the scan was stopped, so no baseline was written to " << shown
            << ".\n";
        return false;
    }
    try {
        Baseline::of(report).write(*arguments.writeBaseline);
        return true;
    } catch (const std::exception&) {
        err << "korvanta scan: the baseline could not be written to " << shown << ".\n";
        return false;
    }
}

} // namespace korvanta::cli
