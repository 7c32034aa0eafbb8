-- Values stored in the frame that ends the run are saved on the way out.
Util.SetValue("test.c", "saved at exit")
Util.SetValue("test.a", "replaced")
os.exit(0)
