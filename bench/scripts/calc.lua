local parts = {}
local seed = 7
local function lcg()
  seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
end
for c = 0, 299 do
  lcg()
  parts[#parts + 1] = tostring((seed >> 8) % 99 + 1)
  if c & 1 == 1 then
    lcg()
    if (seed >> 8) & 1 == 1 then parts[#parts + 1] = "*" else parts[#parts + 1] = "/" end
  elseif c < 299 then
    if (seed >> 9) & 1 == 1 then parts[#parts + 1] = "+" else parts[#parts + 1] = "-" end
  end
end
local expr = table.concat(parts)
local size = #expr
local result = 0
for pass = 1, 2000 do
  local sum, term, num, addop, mulop = 0, 0, 0, 43, 0
  for k = 1, size + 1 do
    local c = 0
    if k <= size then c = string.byte(expr, k) end
    if c >= 48 and c <= 57 then
      num = num * 10 + c - 48
    else
      if mulop == 0 then
        term = num
      elseif mulop == 42 then
        term = term * num
      else
        term = term // num
      end
      num = 0
      if c == 42 or c == 47 then
        mulop = c
      else
        if addop == 43 then sum = sum + term else sum = sum - term end
        addop = c
        mulop = 0
      end
    end
  end
  result = result + sum
end
