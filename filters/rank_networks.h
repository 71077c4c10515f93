// Selection networks of the rank filter for radius 1 and 2 (AVX2, 32
// samples a lane each).  Sort3, Sort5 and SelectRankR2 are made by
// filters/rank_networks_gen.py, which also checks SelectRankR1's formula.
//
// A window's columns are sorted first (Sort3, Sort5; each sorted column
// serves 2r + 1 output pixels).  Sorting the rows of the n x n table of
// sorted columns keeps the columns sorted, so the entry at (i, j) has at
// least (i + 1)(j + 1) samples not above it and (n - i)(n - j) not below
// it; the entries that cannot hold the sample of rank T drop out, and
// the rest go through a Batcher network pruned to its one needed output.
// The generator checks every network against a sort of random windows.
#ifndef VKR_FILTERS_RANK_NETWORKS_H
#define VKR_FILTERS_RANK_NETWORKS_H

#include <immintrin.h>

#define VKR_AVX2 __attribute__((target("avx2")))

// The 4th smallest of the 9 samples of a 3x3 window, from its sorted
// columns c[j][q] (column j, q-th smallest): 16 min/max operations.  With
// the rows of the table sorted too (X[q][k], the k-th smallest of the q-th
// smallest of each column), the 4 smallest samples are the entries of one
// of the three corner shapes of 4 entries; so the 4th smallest is the least
// of their largest entries: min(max(X02, X10), X11, max(X01, X20)).
VKR_AVX2 inline __m256i SelectRankR1(const __m256i (&c)[3][3]) {
  const __m256i l0 = _mm256_min_epu8(c[0][0], c[1][0]), l1 = _mm256_max_epu8(c[0][0], c[1][0]);
  const __m256i x02 = _mm256_max_epu8(l1, c[2][0]);
  const __m256i x01 = _mm256_max_epu8(l0, _mm256_min_epu8(l1, c[2][0]));
  const __m256i m0 = _mm256_min_epu8(c[0][1], c[1][1]), m1 = _mm256_max_epu8(c[0][1], c[1][1]);
  const __m256i x10 = _mm256_min_epu8(m0, c[2][1]);
  const __m256i x11 = _mm256_max_epu8(m0, _mm256_min_epu8(m1, c[2][1]));
  const __m256i x20 = _mm256_min_epu8(_mm256_min_epu8(c[0][2], c[1][2]), c[2][2]);
  return _mm256_min_epu8(_mm256_min_epu8(_mm256_max_epu8(x02, x10), x11), _mm256_max_epu8(x01, x20));
}

// The 12th smallest of the 25 samples of a 5x5 window, from its sorted
// columns c[j][q] (column j, q-th smallest): 138 min/max operations.
VKR_AVX2 inline __m256i SelectRankR2(const __m256i (&c)[5][5]) {
  const __m256i t0 = _mm256_min_epu8(c[0][0], c[1][0]);
  const __m256i t1 = _mm256_max_epu8(c[0][0], c[1][0]);
  const __m256i t2 = _mm256_min_epu8(c[2][0], c[3][0]);
  const __m256i t3 = _mm256_max_epu8(c[2][0], c[3][0]);
  const __m256i t4 = _mm256_min_epu8(t0, t2);
  const __m256i t5 = _mm256_max_epu8(t0, t2);
  const __m256i t6 = _mm256_min_epu8(t1, t3);
  const __m256i t7 = _mm256_max_epu8(t1, t3);
  const __m256i t9 = _mm256_max_epu8(t6, t5);
  const __m256i t11 = _mm256_max_epu8(t4, c[4][0]);
  const __m256i t13 = _mm256_max_epu8(t9, t11);
  const __m256i t16 = _mm256_min_epu8(t7, t13);
  const __m256i t17 = _mm256_max_epu8(t7, t13);
  const __m256i t18 = _mm256_min_epu8(c[0][1], c[1][1]);
  const __m256i t19 = _mm256_max_epu8(c[0][1], c[1][1]);
  const __m256i t20 = _mm256_min_epu8(c[2][1], c[3][1]);
  const __m256i t21 = _mm256_max_epu8(c[2][1], c[3][1]);
  const __m256i t22 = _mm256_min_epu8(t18, t20);
  const __m256i t23 = _mm256_max_epu8(t18, t20);
  const __m256i t24 = _mm256_min_epu8(t19, t21);
  const __m256i t25 = _mm256_max_epu8(t19, t21);
  const __m256i t26 = _mm256_min_epu8(t24, t23);
  const __m256i t27 = _mm256_max_epu8(t24, t23);
  const __m256i t29 = _mm256_max_epu8(t22, c[4][1]);
  const __m256i t30 = _mm256_min_epu8(t27, t29);
  const __m256i t31 = _mm256_max_epu8(t27, t29);
  const __m256i t33 = _mm256_max_epu8(t26, t30);
  const __m256i t34 = _mm256_min_epu8(t25, t31);
  const __m256i t35 = _mm256_max_epu8(t25, t31);
  const __m256i t36 = _mm256_min_epu8(c[0][2], c[1][2]);
  const __m256i t37 = _mm256_max_epu8(c[0][2], c[1][2]);
  const __m256i t38 = _mm256_min_epu8(c[2][2], c[3][2]);
  const __m256i t39 = _mm256_max_epu8(c[2][2], c[3][2]);
  const __m256i t40 = _mm256_min_epu8(t36, t38);
  const __m256i t41 = _mm256_max_epu8(t36, t38);
  const __m256i t42 = _mm256_min_epu8(t37, t39);
  const __m256i t43 = _mm256_max_epu8(t37, t39);
  const __m256i t44 = _mm256_min_epu8(t42, t41);
  const __m256i t45 = _mm256_max_epu8(t42, t41);
  const __m256i t47 = _mm256_max_epu8(t40, c[4][2]);
  const __m256i t48 = _mm256_min_epu8(t45, t47);
  const __m256i t49 = _mm256_max_epu8(t45, t47);
  const __m256i t50 = _mm256_min_epu8(t44, t48);
  const __m256i t51 = _mm256_max_epu8(t44, t48);
  const __m256i t52 = _mm256_min_epu8(t43, t49);
  const __m256i t54 = _mm256_min_epu8(c[0][3], c[1][3]);
  const __m256i t55 = _mm256_max_epu8(c[0][3], c[1][3]);
  const __m256i t56 = _mm256_min_epu8(c[2][3], c[3][3]);
  const __m256i t57 = _mm256_max_epu8(c[2][3], c[3][3]);
  const __m256i t58 = _mm256_min_epu8(t54, t56);
  const __m256i t59 = _mm256_max_epu8(t54, t56);
  const __m256i t60 = _mm256_min_epu8(t55, t57);
  const __m256i t62 = _mm256_min_epu8(t60, t59);
  const __m256i t63 = _mm256_max_epu8(t60, t59);
  const __m256i t64 = _mm256_min_epu8(t58, c[4][3]);
  const __m256i t65 = _mm256_max_epu8(t58, c[4][3]);
  const __m256i t66 = _mm256_min_epu8(t63, t65);
  const __m256i t68 = _mm256_min_epu8(t62, t66);
  const __m256i t69 = _mm256_max_epu8(t62, t66);
  const __m256i t72 = _mm256_min_epu8(c[0][4], c[1][4]);
  const __m256i t73 = _mm256_max_epu8(c[0][4], c[1][4]);
  const __m256i t74 = _mm256_min_epu8(c[2][4], c[3][4]);
  const __m256i t75 = _mm256_max_epu8(c[2][4], c[3][4]);
  const __m256i t76 = _mm256_min_epu8(t72, t74);
  const __m256i t77 = _mm256_max_epu8(t72, t74);
  const __m256i t78 = _mm256_min_epu8(t73, t75);
  const __m256i t80 = _mm256_min_epu8(t78, t77);
  const __m256i t81 = _mm256_max_epu8(t78, t77);
  const __m256i t82 = _mm256_min_epu8(t76, c[4][4]);
  const __m256i t83 = _mm256_max_epu8(t76, c[4][4]);
  const __m256i t84 = _mm256_min_epu8(t81, t83);
  const __m256i t86 = _mm256_min_epu8(t80, t84);
  const __m256i t90 = _mm256_min_epu8(t16, t17);
  const __m256i t91 = _mm256_max_epu8(t16, t17);
  const __m256i t92 = _mm256_min_epu8(t33, t34);
  const __m256i t93 = _mm256_max_epu8(t33, t34);
  const __m256i t94 = _mm256_min_epu8(t35, t50);
  const __m256i t95 = _mm256_max_epu8(t35, t50);
  const __m256i t96 = _mm256_min_epu8(t51, t52);
  const __m256i t97 = _mm256_max_epu8(t51, t52);
  const __m256i t98 = _mm256_min_epu8(t64, t68);
  const __m256i t99 = _mm256_max_epu8(t64, t68);
  const __m256i t100 = _mm256_min_epu8(t69, t82);
  const __m256i t101 = _mm256_max_epu8(t69, t82);
  const __m256i t102 = _mm256_min_epu8(t90, t92);
  const __m256i t103 = _mm256_max_epu8(t90, t92);
  const __m256i t104 = _mm256_min_epu8(t91, t93);
  const __m256i t105 = _mm256_max_epu8(t91, t93);
  const __m256i t106 = _mm256_min_epu8(t94, t96);
  const __m256i t107 = _mm256_max_epu8(t94, t96);
  const __m256i t108 = _mm256_min_epu8(t95, t97);
  const __m256i t109 = _mm256_max_epu8(t95, t97);
  const __m256i t110 = _mm256_min_epu8(t98, t100);
  const __m256i t111 = _mm256_max_epu8(t98, t100);
  const __m256i t112 = _mm256_min_epu8(t99, t101);
  const __m256i t113 = _mm256_max_epu8(t99, t101);
  const __m256i t114 = _mm256_min_epu8(t104, t103);
  const __m256i t115 = _mm256_max_epu8(t104, t103);
  const __m256i t116 = _mm256_min_epu8(t108, t107);
  const __m256i t117 = _mm256_max_epu8(t108, t107);
  const __m256i t118 = _mm256_min_epu8(t112, t111);
  const __m256i t119 = _mm256_max_epu8(t112, t111);
  const __m256i t120 = _mm256_min_epu8(t102, t106);
  const __m256i t121 = _mm256_max_epu8(t102, t106);
  const __m256i t122 = _mm256_min_epu8(t114, t116);
  const __m256i t123 = _mm256_max_epu8(t114, t116);
  const __m256i t124 = _mm256_min_epu8(t115, t117);
  const __m256i t125 = _mm256_max_epu8(t115, t117);
  const __m256i t126 = _mm256_min_epu8(t105, t109);
  const __m256i t128 = _mm256_min_epu8(t110, t86);
  const __m256i t129 = _mm256_max_epu8(t110, t86);
  const __m256i t130 = _mm256_min_epu8(t124, t121);
  const __m256i t131 = _mm256_max_epu8(t124, t121);
  const __m256i t132 = _mm256_min_epu8(t126, t123);
  const __m256i t133 = _mm256_max_epu8(t126, t123);
  const __m256i t134 = _mm256_min_epu8(t119, t129);
  const __m256i t135 = _mm256_max_epu8(t119, t129);
  const __m256i t136 = _mm256_min_epu8(t122, t130);
  const __m256i t137 = _mm256_max_epu8(t122, t130);
  const __m256i t138 = _mm256_min_epu8(t132, t131);
  const __m256i t139 = _mm256_max_epu8(t132, t131);
  const __m256i t140 = _mm256_min_epu8(t133, t125);
  const __m256i t141 = _mm256_max_epu8(t133, t125);
  const __m256i t142 = _mm256_min_epu8(t118, t134);
  const __m256i t143 = _mm256_max_epu8(t118, t134);
  const __m256i t144 = _mm256_min_epu8(t113, t135);
  const __m256i t145 = _mm256_max_epu8(t113, t135);
  const __m256i t147 = _mm256_max_epu8(t120, t128);
  const __m256i t149 = _mm256_max_epu8(t136, t142);
  const __m256i t151 = _mm256_max_epu8(t137, t143);
  const __m256i t152 = _mm256_min_epu8(t138, t144);
  const __m256i t154 = _mm256_min_epu8(t139, t145);
  const __m256i t157 = _mm256_max_epu8(t154, t147);
  const __m256i t158 = _mm256_min_epu8(t140, t149);
  const __m256i t160 = _mm256_min_epu8(t141, t151);
  const __m256i t167 = _mm256_max_epu8(t152, t158);
  const __m256i t168 = _mm256_min_epu8(t160, t157);
  const __m256i t178 = _mm256_min_epu8(t167, t168);
  return t178;
}

// Sorts 3 samples (3 compare-exchanges).
VKR_AVX2 inline void Sort3(__m256i x0, __m256i x1, __m256i x2, __m256i (&out)[3]) {
  const __m256i t0 = _mm256_min_epu8(x0, x1);
  const __m256i t1 = _mm256_max_epu8(x0, x1);
  const __m256i t2 = _mm256_min_epu8(t0, x2);
  const __m256i t3 = _mm256_max_epu8(t0, x2);
  const __m256i t4 = _mm256_min_epu8(t1, t3);
  const __m256i t5 = _mm256_max_epu8(t1, t3);
  out[0] = t2;
  out[1] = t4;
  out[2] = t5;
}

// Sorts 5 samples (9 compare-exchanges).
VKR_AVX2 inline void Sort5(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i x4, __m256i (&out)[5]) {
  const __m256i t0 = _mm256_min_epu8(x0, x1);
  const __m256i t1 = _mm256_max_epu8(x0, x1);
  const __m256i t2 = _mm256_min_epu8(x2, x3);
  const __m256i t3 = _mm256_max_epu8(x2, x3);
  const __m256i t4 = _mm256_min_epu8(t0, t2);
  const __m256i t5 = _mm256_max_epu8(t0, t2);
  const __m256i t6 = _mm256_min_epu8(t1, t3);
  const __m256i t7 = _mm256_max_epu8(t1, t3);
  const __m256i t8 = _mm256_min_epu8(t6, t5);
  const __m256i t9 = _mm256_max_epu8(t6, t5);
  const __m256i t10 = _mm256_min_epu8(t4, x4);
  const __m256i t11 = _mm256_max_epu8(t4, x4);
  const __m256i t12 = _mm256_min_epu8(t9, t11);
  const __m256i t13 = _mm256_max_epu8(t9, t11);
  const __m256i t14 = _mm256_min_epu8(t8, t12);
  const __m256i t15 = _mm256_max_epu8(t8, t12);
  const __m256i t16 = _mm256_min_epu8(t7, t13);
  const __m256i t17 = _mm256_max_epu8(t7, t13);
  out[0] = t10;
  out[1] = t14;
  out[2] = t15;
  out[3] = t16;
  out[4] = t17;
}

#endif
