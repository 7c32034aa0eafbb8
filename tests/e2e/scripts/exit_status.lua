-- os.exit passes its status through; the managers are registered before the script runs.
local helper = require "helpers.check"
print(helper.managers())
io.stdout:flush()
os.exit(7)
