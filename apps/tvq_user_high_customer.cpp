// The tvq_user_high_customer process: its main lives in the combined library.
extern "C" int tvq_user_high_customer_main(int argc, char** argv);

int main(int argc, char** argv) { return tvq_user_high_customer_main(argc, argv); }
