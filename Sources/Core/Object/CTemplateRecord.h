// The content of a run-time template, as its template object keeps it. The data-set loader supplies the
// real records (content read from a compiled node stream); the object tree only needs the three operations
// below, so it does not depend on how the content is stored.
#pragma once

#include "CString.h"

namespace zek
{

class CObject;
class CErrorRecord;

class CTemplateRecord
{
public:
    virtual ~CTemplateRecord() = default;

    // The creator tag of the objects made from this template.
    virtual const CString& contentTag() const noexcept = 0;
    // Stores the template's attributes on a new object (setters queued, not run).
    [[nodiscard]] virtual CErrorRecord* applyAttributes(CObject* target) noexcept = 0;
    // Creates the template's children under a new object, each fully initialised.
    [[nodiscard]] virtual CErrorRecord* createChildren(CObject* target) noexcept = 0;
};

} // namespace zek
