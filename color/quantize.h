// Colour reduction: choosing a palette and mapping colours onto it.  One
// header for the quantiser's classes, each in files of its own:
//
// Contents
//   NearestTree      compact octant tree for the nearest-colour walk, built
//                    either from a reduced octree (ColorOctree::BuildNearest)
//                    or over a given palette (the palette search tree)
//   ColorOctree      the quantiser: classification, fold, reduction by a
//                    rising weight threshold, assignment of mean colours
//   ExactColorTable  blue -> green -> red -> index, for palettes taken over
//                    exactly (every distinct colour got its own entry)
//   ErrorDiffusion   serpentine Floyd-Steinberg state and row worker
//
// The nearest-colour walk (the same for both trees): visit(node) goes to the
// child in the colour's octant when it exists, otherwise to every existing
// child in index order; after that, a node that carries a palette entry is a
// candidate, and the first candidate of smallest colour distance wins.  The
// walk is not a true nearest search, so every shortcut below reproduces it
// exactly rather than approximating it.
#ifndef VKR_COLOR_QUANTIZE_H
#define VKR_COLOR_QUANTIZE_H

#include "color/error_diffusion.h"   // ErrorDiffusion
#include "color/exact_table.h"       // ExactColorTable
#include "color/fold_planner.h"      // FoldPlanner
#include "color/nearest_tree.h"      // NearestTree, ColorCellSpread, ColorCellParts
#include "color/octree.h"            // ColorOctree, ColorOctreeNode
#include "color/quantize_base.h"     // VKR_QUANT_SCALAR

#endif
