// The tvq_comm_customer process: its main lives in the combined library.
extern "C" int tvq_comm_customer_main(int argc, char** argv);

int main(int argc, char** argv) { return tvq_comm_customer_main(argc, argv); }
