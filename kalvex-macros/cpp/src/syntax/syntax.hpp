// The syntax layer: cursor, nodes, parsers, printer, walkers, nested options.
#pragma once

#include "syntax/ast.hpp"
#include "syntax/cursor.hpp"
#include "syntax/node.hpp"
#include "syntax/options.hpp"
#include "syntax/parse.hpp"
#include "syntax/visit.hpp"
