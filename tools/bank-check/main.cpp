// kaldro5-bank-check: explains what the instrument will make of a bank file, line by line.

#include "BankCheck.h"

#include <iostream>

// Turns one command-line argument into a printed report and an exit status. The argument count is
// tested first, so argv[1] is not read when it is absent.
int main (int argc, char** argv)
{
    if (argc != 2 || juce::String (argv[1]) == "-h" || juce::String (argv[1]) == "--help")
    {
        // Two arguments can reach this branch through a help flag alone, so help goes to stdout
        // with status 0; a wrong count, such as argc 3, goes to stderr with status 2.
        const bool help = argc == 2;
        (help ? std::cout : std::cerr)
            << "usage: kaldro5-bank-check BANK.sfz\n\n"
               "Reads the bank with the instrument's own reader and decoders and prints the regions that load,\n"
               "every line that is skipped or dropped with the reason, a map of the keys that sound, and which\n"
               "keys sound at soft, medium and loud velocities.\n"
               "Exit status 0 when at least one region loads, 1 when none does, 2 on a usage error.\n";
        return help ? 0 : 2;
    }

    // An absolute argument replaces the working directory here, so both path forms work.
    const auto bankFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto report = kaldro5::bankcheck::checkBank (bankFile);
    std::cout << kaldro5::bankcheck::formatReport (bankFile, report);

    // The report is already on stdout; this reason goes to stderr.
    if (! report.bankFileFound)
    {
        std::cerr << "kaldro5-bank-check: "
                  << (report.bankIsFolder ? "a folder, not a bank file: " : "bank file not found: ")
                  << bankFile.getFullPathName() << "\n";
        return 1;
    }

    return report.wouldLoad() ? 0 : 1;
}
