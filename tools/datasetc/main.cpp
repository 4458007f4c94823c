// zek_datasetc: compiles the XML source of a data set into the compiled form that the framework
// embeds and loads, and prints the figures of a compiled set.
//
//   zek_datasetc compile <source.xml> <output> [--summary]
//   zek_datasetc summary <compiled>
#include "CDataSetSummary.h"
#include "CDataSetWriter.h"
#include "CDataSetXmlSource.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace zek::datasetc;

// Exit code 2 marks a wrong command line, as distinct from the 1 that fail returns for a failed
// run.
int usage()
{
    std::cerr << "usage: zek_datasetc compile <source.xml> <output> [--summary]\n"
                 "       zek_datasetc summary <compiled>\n";
    return 2;
}

// Messages go to the error stream, which leaves standard output to the summary alone.
int fail(const CDataSetError& error)
{
    std::cerr << "zek_datasetc: error: " << error.message << "\n";
    return 1;
}

CDataSetResult readFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return dataSetError(path + ": cannot open the file");
    }
    // Binary mode and the unformatted iterators keep each byte, white space included; an empty
    // file gives an empty vector.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        return dataSetError(path + ": cannot read the file");
    }
    return std::nullopt;
}

// Writes beside the target and renames, so that a failed run never leaves a partial file that the
// build would take as up to date.
CDataSetResult writeFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Closed before the test, because buffered data may be written only now and a full disk
        // would show up no earlier.
        out.close();
        if (!out)
        {
            std::remove(temporary.c_str());
            return dataSetError(path + ": cannot write the file");
        }
    }
    std::error_code code;
    // The stream is closed by now and the temporary file lies in the target's own folder. The
    // rename replaces an existing target.
    std::filesystem::rename(temporary, path, code);
    if (code)
    {
        std::remove(temporary.c_str());
        return dataSetError(path + ": cannot replace the file (" + code.message() + ")");
    }
    return std::nullopt;
}

int printSummary(const std::vector<std::uint8_t>& data)
{
    CDataSetSummary summary;
    if (auto error = CDataSetSummary::fromData(data.data(), data.size(), summary))
    {
        return fail(*error);
    }
    std::cout << summary.toText();
    return 0;
}

int compile(const std::string& source, const std::string& output, bool withSummary)
{
    CDataNode root;
    if (auto error = CDataSetXmlSource::parseFile(source, root))
    {
        return fail(*error);
    }
    std::vector<std::uint8_t> data;
    if (auto error = CDataSetWriter::compile(root, data))
    {
        // Puts the source path in front, so the message tells which input failed.
        return fail(CDataSetError{source + ": " + error->message});
    }
    if (auto error = writeFile(output, data))
    {
        return fail(*error);
    }
    // The summary is decoded from the bytes in memory after the output is in place, so a summary
    // that fails gives exit code 1 but leaves the new file there.
    return withSummary ? printSummary(data) : 0;
}

int summary(const std::string& path)
{
    std::vector<std::uint8_t> data;
    if (auto error = readFile(path, data))
    {
        return fail(*error);
    }
    return printSummary(data);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The option is accepted only as the fourth argument, so a size of 4 is enough below to know
    // it was given; "compile a.xml a.bin extra" falls through to the usage text.
    if (args.size() >= 3 && args[0] == "compile" &&
        (args.size() == 3 || (args.size() == 4 && args[3] == "--summary")))
    {
        return compile(args[1], args[2], args.size() == 4);
    }
    if (args.size() == 2 && args[0] == "summary")
    {
        return summary(args[1]);
    }
    return usage();
}
