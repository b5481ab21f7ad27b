total = 0
calls = 0
local function count()
  calls = calls + 1
end
local function mix(p, q)
  total = total + ((p ~ q) & 255)
end
local function step(a, b)
  local s = a + b
  mix(s, a)
  count()
end
for c = 0, 499999 do
  step(c, 3)
end
