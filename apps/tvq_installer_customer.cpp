// The tvq_installer_customer process: its main lives in the combined library.
extern "C" int tvq_installer_customer_main(int argc, char** argv);

int main(int argc, char** argv) { return tvq_installer_customer_main(argc, argv); }
