// The tvq_service process: its main lives in the combined library.
extern "C" int tvq_service_main(int argc, char** argv);

int main(int argc, char** argv) { return tvq_service_main(argc, argv); }
