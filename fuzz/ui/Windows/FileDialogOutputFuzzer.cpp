// The file dialog's reading of what its helper program printed, on arbitrary bytes: the first byte picks the
// request (open, save or folder; one or several files; a default extension or none), the rest is the
// helper's output. The result is a folder and names: a name never holds a '/' or a line break, the folder
// of a file ends in '/' (or is empty), and the count of names is never more than the printed lines.
#include "CAttrMap.h"
#include "CAttrValue.h"
#include "CFileDialog.h"
#include "CString.h"
#include "CStringList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

using namespace zek;

bool holds(const CString& text, char32 c)
{
    for (int i = 0; i < text.length(); ++i)
        if (text.charAt(i) == c)
            return true;
    return false;
}

const CString* stringOf(CAttrMap& args, const char* name)
{
    CAttrValue* v = args.findChars(name);
    return v ? v->readString() : nullptr;
}

void checkName(const CString* name)
{
    if (name && (holds(*name, '/') || holds(*name, '\n')))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    CFileDialogRequest request;
    request.mode = int32_t(data[0] % 3);
    request.multiSelect = (data[0] & 4) != 0;
    if (data[0] & 8)
        request.defaultExtension = CString("preset");
    request.resultEvent = CString("chosen");

    // As the helper process hands its output over: its bytes read as UTF-8.
    CString output;
    (void)output.assignUTF8Bytes(reinterpret_cast<const char*>(data + 1), int32_t(size - 1));
    CStringList chosen;
    CFileDialog::splitOutput(output, chosen);
    for (int i = 0; i < chosen.count(); ++i)
        if (holds(chosen[i], '\n'))
            std::abort();
    CAttrMap args;
    if (!CFileDialog::resultArgumentsFor(request, chosen, args))
        return 0;
    const CString* path = stringOf(args, "path");
    if (!path)
        std::abort();
    if (request.mode != CFileDialogRequest::kFolder && !path->isEmpty() &&
        path->charAt(path->length() - 1) != '/')
        std::abort();
    if (!request.multiSelect)
        checkName(stringOf(args, "filename"));
    else
    {
        CAttrValue* count = args.findChars("count");
        int32_t n = -1;
        if (!count || !count->readInt(n) || n < 0 || n > chosen.count())
            std::abort();
        for (int i = 0; i < n; ++i)
            checkName(stringOf(args, CString::fromInt(i).toNarrow().narrowText()));
    }
    return 0;
}
