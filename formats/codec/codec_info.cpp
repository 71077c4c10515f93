// Codec component: BMP pixel decoding (BMPDecodeEx) and parameter
// descriptor lists (Fill_FormatParameters).
