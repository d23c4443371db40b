// The syntax layer: cursor, nodes, parsers, printer, walkers, nested options.
#pragma once

#include "ast.hpp"
#include "cursor.hpp"
#include "node.hpp"
#include "options.hpp"
#include "parse.hpp"
#include "visit.hpp"
