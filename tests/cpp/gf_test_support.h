// Helpers for the tests of expressions, class generating functions, derivatives and
// invocations: naive rational powers, dual numbers, naive truncated power series (the
// independent references), leaf callbacks for the evaluator, and builders of definition trees.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gf/invocation.h"
#include "math/expr.h"
#include "constructor_types.h"
#include "spec/spec_node.h"
#include "support/failure.h"
#include "symbol/symbol.h"

namespace tarnix::gf_testing {

// base^e by repeated products (1/base repeated for e < 0), a reference for the folded powers of
// the expression layer.
inline Rational power(const Rational &base, long e) {
    Rational result(1);
    Rational factor = e < 0 ? Rational(1) / base : base;
    for (long i = 0; i < (e < 0 ? -e : e); ++i) result = result * factor;
    return result;
}

// a + b·eps with eps^2 = 0: evaluating over duals gives a value and one directional derivative.
struct Dual {
    Rational a, b;
    friend Dual operator+(const Dual &x, const Dual &y) { return {x.a + y.a, x.b + y.b}; }
    friend Dual operator-(const Dual &x, const Dual &y) { return {x.a - y.a, x.b - y.b}; }
    friend Dual operator*(const Dual &x, const Dual &y) { return {x.a * y.a, x.a * y.b + x.b * y.a}; }
    friend Dual operator/(const Dual &x, const Dual &y) {
        return {x.a / y.a, (x.b * y.a - x.a * y.b) / (y.a * y.a)};
    }
};

// Leaves over any type with + - * / and construction from Rational, with values of variables by
// symbol and of calls by (class, exponent). Counts what it is asked, for the memoisation tests.
template <class Number>
struct TableLeaves {
    std::unordered_map<Symbol, Number> variables;
    std::function<Number(const Invocation &)> calls;
    int call_count = 0;
    int additive_count = 0;
    int multiplicative_count = 0;

    Number constant(const Rational &c) { return Number(c); }
    Number variable(Symbol v) {
        auto found = variables.find(v);
        if (found == variables.end()) throw std::out_of_range("no value for " + v.printed_name());
        return found->second;
    }
    Number call(Symbol f, const std::vector<Expr> &args) {
        ++call_count;
        return calls(invocation_of_call(f, args));
    }
    Number add(const Number &a, const Number &b) { return ++additive_count, a + b; }
    Number subtract(const Number &a, const Number &b) { return ++additive_count, a - b; }
    Number multiply(const Number &a, const Number &b) { return ++multiplicative_count, a * b; }
    Number divide(const Number &a, const Number &b) { return ++multiplicative_count, a / b; }
};

// Truncated univariate power series with exact coefficients, computed naively.
struct Series {
    std::vector<Rational> c;  // fixed length: the truncation order + 1

    static Series constant(std::size_t n, const Rational &value) {
        Series s{std::vector<Rational>(n, Rational(0))};
        s.c[0] = value;
        return s;
    }
    friend Series operator+(const Series &x, const Series &y) {
        Series r = x;
        for (std::size_t i = 0; i < r.c.size(); ++i) r.c[i] = r.c[i] + y.c[i];
        return r;
    }
    friend Series operator-(const Series &x, const Series &y) {
        Series r = x;
        for (std::size_t i = 0; i < r.c.size(); ++i) r.c[i] = r.c[i] - y.c[i];
        return r;
    }
    friend Series operator*(const Series &x, const Series &y) {
        Series r = constant(x.c.size(), Rational(0));
        for (std::size_t i = 0; i < x.c.size(); ++i)
            for (std::size_t j = 0; i + j < x.c.size(); ++j) r.c[i + j] = r.c[i + j] + x.c[i] * y.c[j];
        return r;
    }
    // Long division; the divisor's constant term must not be zero.
    friend Series operator/(const Series &x, const Series &y) {
        Series r = constant(x.c.size(), Rational(0));
        for (std::size_t n = 0; n < x.c.size(); ++n) {
            Rational acc = x.c[n];
            for (std::size_t k = 1; k <= n; ++k) acc = acc - y.c[k] * r.c[n - k];
            r.c[n] = acc / y.c[0];
        }
        return r;
    }
    // The series at z^k.
    Series at_power(std::size_t k) const {
        Series r = constant(c.size(), Rational(0));
        for (std::size_t i = 0; i * k < c.size(); ++i) r.c[i * k] = r.c[i * k] + c[i];
        return r;
    }
};

// Leaves over series in one variable z (truncated after z^order): constants, z, and each class
// call T(z^k) from the class's series at z^k.
struct SeriesLeaves {
    std::size_t length;
    Symbol z;
    std::unordered_map<Symbol, Series> classes;

    Series constant(const Rational &c) { return Series::constant(length, c); }
    Series variable(Symbol v) {
        if (!(v == z)) throw std::out_of_range("unexpected variable " + v.printed_name());
        Series s = Series::constant(length, Rational(0));
        if (length > 1) s.c[1] = Rational(1);
        return s;
    }
    Series call(Symbol f, const std::vector<Expr> &args) {
        Invocation invocation = invocation_of_call(f, args);
        return classes.at(f).at_power(invocation.exponent);
    }
    Series add(const Series &a, const Series &b) { return a + b; }
    Series multiply(const Series &a, const Series &b) { return a * b; }
    Series divide(const Series &a, const Series &b) { return a / b; }
};

// The text of an abort raised by f, or "no abort".
template <class F>
std::string abort_text(F &&f) {
    try {
        f();
    } catch (const Abort &abort) {
        return abort.text();
    }
    return "no abort";
}

// Definition trees over a list of variables.
struct Trees {
    std::vector<Variable> variables;

    SpecNode ref(const std::string &key) const { return SpecNode(ClassRefNode{make_class_symbol(key), variables}); }
    SpecNode atom(const std::string &key, Size size) const {
        return SpecNode(AtomNode{Atom{key, std::move(size), variables}});
    }
    // The atom of the i-th variable: size 1 there, 0 elsewhere.
    SpecNode var_atom(std::size_t i) const {
        Size size(variables.size(), 0);
        size.at(i) = 1;
        return atom(variables[i].key, size);
    }
    static SpecNode make(std::string_view kind, std::vector<SpecNode> children, Constraint c = Constraint::none()) {
        return SpecNode(testing::constructor_of(kind, std::move(children), c));
    }
    static SpecNode one(std::string_view kind, SpecNode child, Constraint c) {
        std::vector<SpecNode> children;
        children.push_back(std::move(child));
        return make(kind, std::move(children), c);
    }
    static SpecNode seq(SpecNode child, Constraint c = Constraint::none()) {
        return one("sequence", std::move(child), c);
    }
    static SpecNode cyc(SpecNode child, Constraint c) { return one("cycle", std::move(child), c); }
    static SpecNode mset(SpecNode child, Constraint c) { return one("multiset", std::move(child), c); }
    static SpecNode diag(SpecNode child, Constraint c) { return one("diagonal", std::move(child), c); }
    template <class... Nodes>
    static SpecNode sum_of(Nodes... nodes) {
        std::vector<SpecNode> children;
        (children.push_back(std::move(nodes)), ...);
        return make("union", std::move(children));
    }
    template <class... Nodes>
    static SpecNode prod(Nodes... nodes) {
        std::vector<SpecNode> children;
        (children.push_back(std::move(nodes)), ...);
        return make("product", std::move(children));
    }
    static SpecNode minus(SpecNode a, SpecNode b) {
        std::vector<SpecNode> children;
        children.push_back(std::move(a));
        children.push_back(std::move(b));
        return make("difference", std::move(children));
    }
};

inline std::vector<Variable> variables_of(const std::vector<std::string> &keys) {
    std::vector<Variable> vars;
    for (const auto &k : keys) vars.push_back(make_variable(k));
    return vars;
}

}  // namespace tarnix::gf_testing
