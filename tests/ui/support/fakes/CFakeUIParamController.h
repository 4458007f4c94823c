// A recording stand-in for the parameter controller of a read-out ("test:ui-param-controller"): every drag
// and wheel call is written down as a line ("begin 1 0 1", "update fine", "end", "delta 0 1 fine 2.5")
// instead of being carried out.
#pragma once

#include "CUIParamController.h"

#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace zek::test
{

class CFakeUIParamController : public CUIParamController
{
public:
    static CObject* create() noexcept { return new CFakeUIParamController(); }

    void beginDrag(int32_t mode, int32_t first, int32_t count, CUIParamController*, bool,
                   bool) noexcept override
    {
        std::ostringstream line;
        line << "begin " << mode << ' ' << first << ' ' << count;
        calls.push_back(line.str());
    }
    void updateDrag(bool fine, bool, bool limitAtRange) noexcept override
    {
        calls.push_back(std::string("update") + (fine ? " fine" : "") + (limitAtRange ? " limited" : ""));
    }
    void endDrag() noexcept override { calls.push_back("end"); }
    void addDelta(int32_t first, int32_t count, bool fine, double delta) noexcept override
    {
        std::ostringstream line;
        line << "delta " << first << ' ' << count << (fine ? " fine " : " ") << delta;
        calls.push_back(line.str());
    }
    std::vector<std::string> calls;
};

} // namespace zek::test
