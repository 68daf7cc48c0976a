// The combined library that every process role loads. Its contents are the module archives linked
// in whole; this file only gives the library a translation unit of its own.
extern "C" const char* tvq_combined_customer_version() { return "0.1"; }
