// The integer operators: the one definition that the evaluator and the fast
// forms of statements both fold with, so the two cannot disagree.
#pragma once

#include <cstdint>

#include "base/errors.h"
#include "base/token.h"

namespace qrv {

// out = a op b, where op 0 stands for the first operand of an expression
// (out = b). Arithmetic wraps at 32 bits; INT_MIN / -1 wraps too. Returns 0,
// ERR_RANGE for a division by zero or ERR_OPERATOR for a mark that is no
// integer operator; out is written only on success.
[[gnu::always_inline]] constexpr int applyIntOperator(uint8_t op, int32_t a, int32_t b, int32_t& out)
{
    auto ua = static_cast<uint32_t>(a);
    auto ub = static_cast<uint32_t>(b);
    switch (op) {
    case 0:
        out = b;
        return 0;
    case MARK_ADD:
        out = static_cast<int32_t>(ua + ub);
        return 0;
    case MARK_SUB:
        out = static_cast<int32_t>(ua - ub);
        return 0;
    case MARK_MUL:
        out = static_cast<int32_t>(ua * ub);
        return 0;
    case MARK_DIV:
    case MARK_MOD:
        if (b == 0)
            return ERR_RANGE;
        if (b == -1)
            out = op == MARK_DIV ? static_cast<int32_t>(0u - ua) : 0;
        else
            out = op == MARK_DIV ? a / b : a % b;
        return 0;
    case MARK_AND:
        out = a & b;
        return 0;
    case MARK_OR:
        out = a | b;
        return 0;
    case MARK_XOR:
        out = a ^ b;
        return 0;
    case MARK_EQ:
        out = a == b;
        return 0;
    case MARK_NOT:
        out = a != b;
        return 0;
    case MARK_LT:
        out = a < b;
        return 0;
    case MARK_GT:
        out = a > b;
        return 0;
    case MARK_LE:
        out = a <= b;
        return 0;
    case MARK_GE:
        out = a >= b;
        return 0;
    case MARK_SHL:
        out = static_cast<int32_t>(ua << (ub & 31));
        return 0;
    case MARK_SHR:
        out = a >> (ub & 31);
        return 0;
    default:
        return ERR_OPERATOR;
    }
}

// Whether a mark between two operands is an integer operator.
constexpr bool isIntOperator(int32_t mark)
{
    int32_t out = 0;
    return mark > 0 && mark < 256 && applyIntOperator(static_cast<uint8_t>(mark), 1, 1, out) == 0;
}

} // namespace qrv
