// A term list: the expression of one layout node in reverse Polish notation, as 32-bit tokens.
//
// Builders (the view areas and their layout pass) append tokens one at a time, operands first and then the
// operator, and hand the list to CLayoutGraph::setExpression, which checks and copies it; the list itself is
// plain data and may be reused at once. Tokens kConstant and kNode take the next token as their operand (an
// index into the graph's constant pool, a node id); every other token stands alone. CLayoutGraph describes
// what each token does on the evaluation stack.
//
// Life cycle and threads: a value owned by its builder, on the views' thread. Up to 12 tokens live inside the
// record; a longer list moves to one pool block, grown by n + n*10/16 + 1. Appending never fails towards
// the caller: when memory runs out the list is cut short, and the graph refuses the malformed list.
#pragma once

#include "CArray.h"

#include <cstdint>

namespace zek
{

class CLayoutTerms
{
public:
    enum Token : uint32_t
    {
        kConstant = 0, // + pool index: pushes that constant
        kDivide = 1,   // a / b
        kDivideOr = 2, // x, y, d: x / y when y is neither 0, infinite nor NaN, otherwise d
        kHalf = 3,     // top * 0.5
        kFloor = 4,    // floor(top)
        kMax = 5,      // a > b ? a : b
        kMaxOf = 6, // count N on top (a constant), N values below it: their maximum, at least -1e20; N = 0: 0
        kMin = 7,   // a < b ? a : b
        kClamp = 8, // v, lo, hi: min(max(lo, v), hi), hi when lo > hi
        kSubtract = 9,  // a - b
        kMultiply = 10, // a * b
        kAdd = 11,      // a + b
        kRound = 12,    // half away from zero
        kNode = 13,     // + node id: pushes that node's value
    };

    static constexpr int kInlineTokens = 12;

    CLayoutTerms() noexcept = default;
    CLayoutTerms(const CLayoutTerms&) = delete;
    CLayoutTerms& operator=(const CLayoutTerms&) = delete;

    int32_t count() const noexcept { return m_tokens.count(); }
    const uint32_t* data() const noexcept { return m_tokens.data(); }
    const CArray<uint32_t, kInlineTokens>& tokens() const noexcept { return m_tokens; }
    bool isEmpty() const noexcept { return m_tokens.count() == 0; }
    void clear() noexcept { m_tokens.clear(); }

    // This list becomes a copy of other (false, with this list emptied, when memory is short).
    bool assign(const CLayoutTerms& other) noexcept
    {
        if (m_tokens.assign(other.m_tokens))
            return true;
        m_tokens.clear();
        return false;
    }

    // Appends the pushing of a node's value.
    CLayoutTerms& node(int32_t id) noexcept { return push(kNode).push(static_cast<uint32_t>(id)); }
    // Appends the pushing of the constant at a pool index (from CLayoutGraph::internConstant).
    CLayoutTerms& constant(int32_t index) noexcept
    {
        return push(kConstant).push(static_cast<uint32_t>(index));
    }
    // Appends an operator.
    CLayoutTerms& op(Token token) noexcept { return push(token); }
    // Appends every token of other.
    CLayoutTerms& append(const CLayoutTerms& other) noexcept
    {
        for (int32_t i = 0; i < other.count(); ++i)
            push(other.m_tokens[i]);
        return *this;
    }
    // Appends the maximum of the last N values, N being the constant at countIndex: tokens kConstant,
    // countIndex, kMaxOf (N = 0 pushes 0).
    CLayoutTerms& appendMaxOf(int32_t countIndex) noexcept { return constant(countIndex).op(kMaxOf); }

private:
    CLayoutTerms& push(uint32_t token) noexcept
    {
        m_tokens.add(token);
        return *this;
    }

    CArray<uint32_t, kInlineTokens> m_tokens;
};

} // namespace zek
