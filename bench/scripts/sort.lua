local n = 3000
local a = {}
local seed = 12345
for c = 0, n - 1 do
  seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
  a[c] = seed >> 8
end
for i = 1, n - 1 do
  local v = a[i]
  local j = i - 1
  while j >= 0 and a[j] > v do
    a[j + 1] = a[j]
    j = j - 1
  end
  a[j + 1] = v
end
